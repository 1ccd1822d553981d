// SPDX-License-Identifier: MIT
// What tests change in the whole-file reader and writer to reach the
// failures a real file system rarely gives. Only tests include this.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace sm2::files {

// Lowers the most that is read from a file that is not a regular file, to
// reach that limit without reading a gigabyte; 0 puts kMaxUnsizedFileSize
// back.
void SetUnsizedLimitForTesting(std::size_t limit);

// The call through which the writer hands bytes of the new file for `name`
// to the system, write(2) with the name beside. Tests put one in its place
// that fails midway or makes no progress; nullptr puts write(2) back.
using WriteCall = ssize_t (*)(const std::string& name, int fd, const void* data, std::size_t size);
void SetWriteCallForTesting(WriteCall call);

// Makes the writer act as on a system without O_TMPFILE: false gives the
// new file its hidden name from the start, true puts the default back.
void SetUnnamedNewFilesForTesting(bool allowed);

}  // namespace sm2::files
