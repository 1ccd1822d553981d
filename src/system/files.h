// Whole-file read and write, with errors that read
// "<op> <name>: <system text>", e.g. "open superman.jpg: no such file or
// directory".
#pragma once

#include <cstdint>
#include <string>

#include "base/bytes.h"
#include "base/result.h"
#include "base/secret.h"

namespace sm2::files {

// How much room to reserve behind a file's content, given its size, so
// that a caller can grow the content in place without reallocating.
using SpareRoom = std::size_t (*)(std::size_t contentSize);
inline std::size_t NoSpareRoom(std::size_t) { return 0; }

// The most that is read from a file that is not a regular file (a device,
// a FIFO, a socket): such a file shows no size and may never end.
constexpr std::size_t kMaxUnsizedFileSize = std::size_t{1} << 30;

// Reads the file whole. A file longer than `maxSize`, or one that is not a
// regular file and longer than kMaxUnsizedFileSize, fails with
// "read <name>: file too large"; a buffer that cannot be had fails with
// "read <name>: cannot allocate memory".
Result<Bytes> ReadWholeFile(const std::string& name, SpareRoom spareRoom = NoSpareRoom,
                            std::size_t maxSize = SIZE_MAX);

// Reads a file that may hold a secret (a key file) into a buffer that
// leaves none of it behind in memory it gives back; errors as above.
Result<SecretBytes> ReadSecretFile(const std::string& name, std::size_t maxSize);

// Who may read what a write leaves behind.
enum class Access {
  kKeepBits,   // the permission bits of the file replaced; new: 0644 less the umask
  kOwnerOnly,  // a new file of the running user, 0600 less the umask, whatever stood there
};

// Writes `content` whole to a new file in the name's directory and renames
// it over the name, so that the name never leads into another file: a
// symbolic link is replaced, not followed, and other names of a hard-linked
// file keep their content. On any error the name is left as it was and the
// new file is removed. An existing file that the user may not write, and a
// directory, are refused as opening them for writing would be. Errors name
// `name`, never the new file; the first error wins.
Status WriteWholeFile(const std::string& name, ByteSpan content, Access access = Access::kKeepBits);

}  // namespace sm2::files
