// What tests change in the whole-file reader and writer to reach the
// failures a real file system rarely gives. Only tests include this.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace sm2::files {

// Lowers the most that is read from a file that is not a regular file, to
// reach that limit without reading a gigabyte; 0 puts kMaxUnsizedFileSize
// back.
void SetUnsizedLimitForTesting(std::size_t limit);

// The call through which the writer hands bytes to a file, in the shape of
// write(2). Tests put one in its place that fails midway or makes no
// progress; nullptr puts write(2) back.
using WriteCall = ssize_t (*)(int fd, const void* data, std::size_t size);
void SetWriteCallForTesting(WriteCall call);

}  // namespace sm2::files
