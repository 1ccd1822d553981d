// Whole-file read and write, with errors that read
// "<op> <name>: <system text>", e.g. "open superman.jpg: no such file or
// directory".
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>

#include "base/bytes.h"
#include "base/result.h"
#include "base/secret.h"

namespace sm2::files {

// The system's text for an error number, first letter in lower case, or
// "errno N" where the system has none.
std::string SystemErrorText(int errorNumber);

// How much room to reserve behind a file's content, given its size, so
// that a caller can grow the content in place without reallocating.
using SpareRoom = std::size_t (*)(std::size_t contentSize);
inline std::size_t NoSpareRoom(std::size_t) { return 0; }

// Reads the file whole. A file longer than `maxSize` fails with
// "read <name>: file too large".
Result<Bytes> ReadWholeFile(const std::string& name, SpareRoom spareRoom = NoSpareRoom,
                            std::size_t maxSize = SIZE_MAX);

// Reads a file that may hold a secret (a key file) into a buffer that
// leaves none of it behind in memory it gives back.
Result<SecretBytes> ReadSecretFile(const std::string& name, std::size_t maxSize);

// Opens the file for writing only (created with `createMode`, less the
// umask, or truncated), writes all of `content`, closes it. The first
// error wins.
Status WriteWholeFile(const std::string& name, ByteSpan content, mode_t createMode = 0644);

}  // namespace sm2::files
