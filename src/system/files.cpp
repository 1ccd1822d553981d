#include "system/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <new>
#include <utility>

#include "base/hex.h"
#include "base/secret.h"
#include "system/error_text.h"
#include "system/files_testing.h"
#include "system/random_bytes.h"

namespace sm2::files {
namespace {

using error_text::SystemErrorText;

Error FileError(const char* operation, const std::string& name, int errorNumber) {
  return Error(std::string(operation) + " " + name + ": " + SystemErrorText(errorNumber));
}

// Closes the descriptor on every path out of a function.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int Get() const { return fd_; }
  // Hands the descriptor back for an explicit close whose error counts.
  int Release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

int OpenRetrying(const char* name, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(name, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// ---------------------------------------------------------------------------
// Reading.

// Reads into `buffer` until it is full or the file ends; returns the count
// read, or -1 with errno set.
ssize_t ReadUpTo(int fd, std::uint8_t* buffer, std::size_t size) {
  std::size_t used = 0;
  while (used < size) {
    ssize_t n = ::read(fd, buffer + used, size - used);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(used);
}

// Makes room for `size` bytes, at least doubling the room, so that a file
// read chunk by chunk is copied a bounded number of times.
template <typename Buffer>
void Reserve(Buffer& content, std::size_t size) {
  if (size > content.capacity()) content.reserve(std::max(size, 2 * content.capacity()));
}

// What fstat tells before the first read. Its size is only a guess: the
// file may be growing, or (like many special files) report no size at all.
struct FileShape {
  std::size_t expected;  // bytes to make room for at once
  std::size_t limit;     // the most that may be read
};

std::size_t unsizedLimit = kMaxUnsizedFileSize;

FileShape ShapeOf(int fd, std::size_t maxSize) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
    return {0, std::min(maxSize, unsizedLimit)};
  auto size = static_cast<std::size_t>(std::max<off_t>(info.st_size, 0));
  return {std::min(size, maxSize), maxSize};
}

// Appends up to `chunk` bytes; sets `full` when all of them came. Returns 0
// or the error number.
template <typename Buffer>
int ReadChunk(int fd, Buffer& content, std::size_t chunk, bool& full) {
  std::size_t used = content.size();
  Reserve(content, used + chunk);
  content.resize(used + chunk);
  ssize_t n = ReadUpTo(fd, content.data() + used, chunk);
  if (n < 0) return errno;
  content.resize(used + static_cast<std::size_t>(n));
  full = static_cast<std::size_t>(n) == chunk;
  return 0;
}

// Once the buffer is full, looks for more through a small buffer before
// growing the big one: most files end where fstat said. Sets `more` when
// bytes came; EFBIG when they pass the limit.
template <typename Buffer>
int ProbeForMore(int fd, Buffer& content, std::size_t limit, bool& more) {
  Secret<std::array<std::uint8_t, 4096>> probe;  // on the stack: no allocator wipes it
  ssize_t n = ReadUpTo(fd, probe->data(), probe->size());
  more = n > 0;
  if (n < 0) return errno;
  auto extra = static_cast<std::size_t>(n);
  if (extra > limit - content.size()) return EFBIG;
  Reserve(content, content.size() + extra);
  content.insert(content.end(), probe->begin(), probe->begin() + n);
  return 0;
}

// Reads to the end of the file, at most the limit; returns 0 or the error
// number, EFBIG for a longer file.
template <typename Buffer>
int ReadAll(int fd, Buffer& content, SpareRoom spareRoom, std::size_t maxSize) {
  FileShape shape = ShapeOf(fd, maxSize);
  content.reserve(shape.expected + (spareRoom != nullptr ? spareRoom(shape.expected) : 0));
  std::size_t chunk = shape.expected;
  for (;;) {
    bool more = true;
    if (int error = ReadChunk(fd, content, std::min(chunk, shape.limit - content.size()), more)) {
      return error;
    }
    if (!more) return 0;
    if (int error = ProbeForMore(fd, content, shape.limit, more)) return error;
    if (!more) return 0;
    chunk = std::max<std::size_t>(content.size(), 64 * 1024);  // doubles the buffer
  }
}

// ---------------------------------------------------------------------------
// Writing.

WriteCall writeCall = nullptr;

// Returns 0 or the error number. A write that takes no byte would be tried
// forever: it counts as an I/O error.
int WriteAll(int fd, ByteSpan content) {
  while (!content.empty()) {
    ssize_t n = writeCall != nullptr ? writeCall(fd, content.data(), content.size())
                                     : ::write(fd, content.data(), content.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    content = content.subspan(static_cast<std::size_t>(n));
  }
  return 0;
}

// How the new file is made, from what stands at the name now.
struct Plan {
  mode_t createMode;
  bool keepBits;  // set the bits of the file replaced once it is created
  mode_t bits;
};

// Refuses what an open of the name for writing would refuse: a directory,
// a file whose bits deny the user writing. A symbolic link is not asked:
// it is replaced, and whatever it names is left alone.
Result<Plan> PlanReplacement(const std::string& name, Access access) {
  Plan plan{access == Access::kOwnerOnly ? mode_t{0600} : mode_t{0644}, false, 0};
  struct stat info {};
  if (::fstatat(AT_FDCWD, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return plan;
    return FileError("open", name, errno);
  }
  if (S_ISDIR(info.st_mode)) return FileError("open", name, EISDIR);
  if (S_ISLNK(info.st_mode)) return plan;
  if (::faccessat(AT_FDCWD, name.c_str(), W_OK, AT_EACCESS) != 0) {
    return FileError("open", name, errno);
  }
  if (access == Access::kKeepBits) plan = {0600, true, static_cast<mode_t>(info.st_mode & 0777)};
  return plan;
}

// A name beside `name` that nobody can guess: ".<base>.<16 hex digits>".
Result<std::string> NewFileName(const std::string& name) {
  std::array<std::uint8_t, 8> random{};
  if (int error = random_bytes::FillRandom(random)) return FileError("open", name, error);
  std::size_t slash = name.rfind('/');
  std::size_t baseAt = slash == std::string::npos ? 0 : slash + 1;
  return name.substr(0, baseAt) + "." + name.substr(baseAt) + "." + Hex(random);
}

// Creates the new file under a fresh name; a name taken meanwhile is
// passed over for another.
Result<int> CreateNewFile(const std::string& name, const Plan& plan, std::string& newName) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    ASSIGN_OR_RETURN(std::string candidate, NewFileName(name));
    constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW;
    int fd = OpenRetrying(candidate.c_str(), kFlags, plan.createMode);
    if (fd >= 0) {
      newName = std::move(candidate);
      return fd;
    }
    if (errno != EEXIST) return FileError("open", name, errno);
  }
  return FileError("open", name, EEXIST);
}

// The new file until the rename puts it in place: removed on every other
// way out, a failed allocation thrown on the way included.
class UnplacedFile {
 public:
  explicit UnplacedFile(const std::string& name) : name_(name) {}
  UnplacedFile(const UnplacedFile&) = delete;
  UnplacedFile& operator=(const UnplacedFile&) = delete;
  ~UnplacedFile() {
    if (!placed_) ::unlink(name_.c_str());
  }
  void Placed() { placed_ = true; }

 private:
  const std::string& name_;
  bool placed_ = false;
};

// Fills the new file and closes it; the name is not touched yet.
Status FillNewFile(int newFd, const std::string& name, const Plan& plan, ByteSpan content) {
  Descriptor fd(newFd);
  if (plan.keepBits && ::fchmod(fd.Get(), plan.bits) != 0) return FileError("open", name, errno);
  if (int error = WriteAll(fd.Get(), content)) return FileError("write", name, error);
  // close(2) must not be retried on EINTR on Linux: the descriptor is gone.
  if (::close(fd.Release()) != 0) return FileError("close", name, errno);
  return Success();
}

// Both kinds of buffer are read alike; a secret one wipes every block it
// gives back, as it grows and on the failure paths.
template <typename Buffer>
Result<Buffer> ReadWhole(const std::string& name, SpareRoom spareRoom, std::size_t maxSize) {
  // Opened without blocking, so that a FIFO without a writer cannot hang
  // the run at the open; the reads block as usual.
  Descriptor fd(OpenRetrying(name.c_str(), O_RDONLY | O_NONBLOCK));
  if (fd.Get() < 0) return FileError("open", name, errno);
  int flags = ::fcntl(fd.Get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK) < 0) {
    return FileError("open", name, errno);
  }
  Buffer content;
  int error = 0;
  try {
    error = ReadAll(fd.Get(), content, spareRoom, maxSize);
  } catch (const std::bad_alloc&) {
    error = ENOMEM;
  }
  if (error != 0) return FileError("read", name, error);
  if (::close(fd.Release()) != 0) return FileError("close", name, errno);
  return content;
}

}  // namespace

Result<Bytes> ReadWholeFile(const std::string& name, SpareRoom spareRoom, std::size_t maxSize) {
  return ReadWhole<Bytes>(name, spareRoom, maxSize);
}

Result<SecretBytes> ReadSecretFile(const std::string& name, std::size_t maxSize) {
  return ReadWhole<SecretBytes>(name, NoSpareRoom, maxSize);
}

Status WriteWholeFile(const std::string& name, ByteSpan content, Access access) {
  ASSIGN_OR_RETURN(Plan plan, PlanReplacement(name, access));
  std::string newName;
  ASSIGN_OR_RETURN(int fd, CreateNewFile(name, plan, newName));
  UnplacedFile unplaced(newName);
  RETURN_IF_ERROR(FillNewFile(fd, name, plan, content));
  // The rename is the moment the name is opened for the new content.
  if (::rename(newName.c_str(), name.c_str()) != 0) return FileError("open", name, errno);
  unplaced.Placed();
  return Success();
}

void SetUnsizedLimitForTesting(std::size_t limit) {
  unsizedLimit = limit != 0 ? limit : kMaxUnsizedFileSize;
}

void SetWriteCallForTesting(WriteCall call) { writeCall = call; }

}  // namespace sm2::files
