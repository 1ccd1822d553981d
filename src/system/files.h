// SPDX-License-Identifier: MIT
// Files read whole or piece by piece, and written whole or piece by piece,
// with errors that read "<op> <name>: <system text>", e.g. "open
// superman.jpg: no such file or directory".
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "base/bytes.h"
#include "base/result.h"
#include "base/secret.h"

namespace sm2::files {

// The most that is read from a file that is not a regular file (a device,
// a FIFO, a socket): such a file shows no size and may never end.
constexpr std::size_t kMaxUnsizedFileSize = std::size_t{1} << 30;

// Reads the file whole. A file longer than `maxSize`, or one that is not a
// regular file and longer than kMaxUnsizedFileSize, fails with
// "read <name>: file too large"; a buffer that cannot be had fails with
// "read <name>: cannot allocate memory".
Result<Bytes> ReadWholeFile(const std::string& name, std::size_t maxSize = SIZE_MAX);

// Reads a file that may hold a secret (a key file) into a buffer that
// leaves none of it behind in memory it gives back; errors as above.
Result<SecretBytes> ReadSecretFile(const std::string& name, std::size_t maxSize);

// A file read from its start to its end a piece at a time, into buffers of
// the caller's: what a whole read of it would give, in the same order,
// opened as ReadWholeFile opens it and holding nothing of it. A regular
// file may be of any size; after kMaxUnsizedFileSize bytes of any other
// file, one more fails with "read <name>: file too large". Errors are
// those of ReadWholeFile; a reader dropped unclosed closes its file.
class Reader {
 public:
  static Result<Reader> Open(const std::string& name);
  Reader(Reader&& other) noexcept;
  Reader& operator=(Reader&&) = delete;
  ~Reader();

  // Fills `buffer`, less of it only where the file ends: the count read,
  // 0 once the file has ended.
  Result<std::size_t> Read(std::span<std::uint8_t> buffer);
  // Closes the file, which must have been read to its end.
  Status Close();

 private:
  Reader(std::string name, int fd, std::uint64_t limit);
  std::string name_;
  int fd_;
  std::uint64_t limit_;     // the most that may be read
  std::uint64_t read_ = 0;  // bytes read so far
};

// Who may read what a write leaves behind.
enum class Access {
  // The permission bits, owner and group of the file replaced (the owner
  // and group where the process may set them: both as root, the group
  // where the user is a member); a new file: 0644 less the umask.
  kKeepBits,
  // A new file of the running user with exactly the owner's read and
  // write bits of `newBitsAtMost` and none for anyone else, whatever the
  // umask and whatever stood there.
  kOwnerOnly,
};

// A file written with the content of another, `source` (the picture's
// copies): readable by no one who cannot read `source`. The new file gets
// at most `source`'s permission bits, and its owner's write bit, so that
// the next run may replace it; of the file it replaces, it keeps the bits
// within those, and the owner and group only where they are `source`'s;
// its group bits stay only where its group is `source`'s. A `source` that
// cannot be looked at counts as one the running user alone may read.
struct CopyOf {
  std::string source;
};

// Writes `content` whole to a new file in the name's directory and renames
// it over the name, so that the name never leads into another file: a
// symbolic link is replaced, not followed, and other names of a hard-linked
// file keep their content. The new file has no name while it is written
// where the system allows it (O_TMPFILE), and a hidden one beside the name
// (NewFileName) only until the rename, or where it does not; a signal that
// ends the process removes it there. On any error the name is left as it
// was and the new file is removed. An existing file that the user may not
// write, and a directory, are refused as opening them for writing would
// be. Errors name `name`, and the new file only where it could not be
// removed; the first error wins. A new file (kKeepBits) gets no bit that
// `newBitsAtMost` lacks; an owner-only one gets its owner's read and write bits exactly.
Status WriteWholeFile(const std::string& name, ByteSpan content, Access access = Access::kKeepBits,
                      mode_t newBitsAtMost = 07777);

// A whole-file write whose content comes piece by piece: Begin checks the
// name as WriteWholeFile does and makes the new file, each Append writes
// its piece through to it (nothing is gathered in memory), and Commit
// completes, closes and renames it. Until Commit succeeds the name is left
// as it was; a replacement dropped uncommitted removes its new file. The
// first error removes it too, and every later call returns that error.
// Errors are those of WriteWholeFile, which is Begin, one Append and
// Commit.
class Replacement {
 public:
  static Result<Replacement> Begin(const std::string& name, Access access = Access::kKeepBits,
                                   mode_t newBitsAtMost = 07777);
  static Result<Replacement> Begin(const std::string& name, const CopyOf& copy);
  Replacement(Replacement&&) noexcept;
  Replacement& operator=(Replacement&&) noexcept;
  ~Replacement();

  Status Append(ByteSpan bytes);
  Status Commit();

  // Everything Commit does but the rename: the new file complete, closed
  // and under its hidden name, so that only the rename can fail after it.
  Status Complete();

  // Which of the two replacements of CommitPair failed, and why.
  struct PairError {
    bool second;  // else the first
    Error error;
  };

  // Commits two replacements as one, for files that only hold together (a
  // key pair): both are completed before either name changes; then the
  // first is renamed over its name, keeping what stood there aside, and the
  // second over its own; where that fails, the first name gets back what
  // stood there. On an error both new files are gone and neither name has
  // changed, unless the first could not be put back, which the error then
  // says ("; put back <name>: <system text>"). The ending signals are held
  // from the first rename on, so that a handler never sees one file placed
  // and not the other.
  static Result<Unit, PairError> CommitPair(Replacement& first, Replacement& second);

 private:
  struct State;
  explicit Replacement(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Takes an exclusive lock on the directory itself (flock(2) on a
// descriptor of it; no file is made), waiting while another process holds
// it, and keeps it until the process ends. False, with nothing locked,
// where the directory cannot be opened for reading or its file system
// refuses locks (ENOLCK, EINVAL, ...): the caller goes on unlocked.
bool LockDirectoryUntilExit(const std::string& directory);

// Removes what earlier writes of `name` left beside it when their process
// was killed: regular files of the running user, with one link, under the
// hidden names that the writer gives its new files. Anything else of such
// a name (a link, a directory, another user's file, a second name of a
// file) is left alone, and so is a directory that cannot be read: nothing
// here is an error. Call it only where no live writer can be at work on
// `name` (under the run's lock).
void RemoveLeftoverNewFiles(const std::string& name);

}  // namespace sm2::files
