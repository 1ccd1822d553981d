// Whole-file read and write, with errors that read
// "<op> <name>: <system text>", e.g. "open superman.jpg: no such file or
// directory".
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>

#include "base/bytes.h"
#include "base/result.h"

namespace sm2::files {

// The system's text for an error number, first letter in lower case, or
// "errno N" where the system has none.
std::string SystemErrorText(int errorNumber);

// Reads the file whole. `spareCapacity` bytes of room are reserved behind
// the content so that a caller can grow it in place without reallocating.
// A file longer than `maxSize` fails with "read <name>: file too large".
Result<Bytes> ReadWholeFile(const std::string& name, std::size_t spareCapacity = 0,
                            std::size_t maxSize = SIZE_MAX);

// Opens the file for writing only (created with `createMode`, less the
// umask, or truncated), writes all of `content`, closes it. The first
// error wins.
Status WriteWholeFile(const std::string& name, ByteSpan content, mode_t createMode = 0644);

}  // namespace sm2::files
