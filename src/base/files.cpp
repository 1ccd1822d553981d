#include "base/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <utility>
#include <algorithm>

#include "base/big_buffers.h"
#include "base/secret.h"

namespace sm2::files {
namespace {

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

// Makes room for `size` bytes, at least doubling the room so that a file
// read chunk by chunk is copied a bounded number of times.
template <typename Buffer>
void Reserve(Buffer& content, std::size_t size) {
  if (size > content.capacity()) content.reserve(std::max(size, 2 * content.capacity()));
}

// Reads to the end of the file, at most `maxSize` bytes; returns 0 or the
// error number, EFBIG for a longer file. The size from fstat sizes the
// buffer once, but is only a guess: the file may be growing, or (like many
// special files) report no size at all.
template <typename Buffer>
int ReadAll(int fd, Buffer& content, SpareRoom spareRoom, std::size_t maxSize) {
  struct stat info {};
  std::size_t expected = 0;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    expected = std::min(static_cast<std::size_t>(info.st_size), maxSize);
  }
  content.reserve(expected + (spareRoom != nullptr ? spareRoom(expected) : 0));
  AdviseHugePages(content.data(), content.capacity());
  std::size_t chunk = expected;
  for (;;) {
    std::size_t used = content.size();
    if (chunk == 0) chunk = std::max<std::size_t>(used, 64 * 1024);
    chunk = std::min(chunk, maxSize - used);
    if (chunk > 0) {
      Reserve(content, used + chunk);
      content.resize(used + chunk);
      ssize_t n = ReadUpTo(fd, content.data() + used, chunk);
      if (n < 0) return errno;
      content.resize(used + static_cast<std::size_t>(n));
      if (static_cast<std::size_t>(n) < chunk) return 0;
    }
    // The buffer filled up or reached the limit: probe for more before
    // growing it.
    std::uint8_t probe[4096];
    ssize_t extra = ReadUpTo(fd, probe, sizeof probe);
    int error = extra < 0 ? errno : 0;
    if (extra > 0 && static_cast<std::size_t>(extra) > maxSize - content.size()) {
      error = EFBIG;
    } else if (extra > 0) {
      Reserve(content, content.size() + static_cast<std::size_t>(extra));
      content.insert(content.end(), probe, probe + extra);
    }
    OPENSSL_cleanse(probe, sizeof probe);
    if (error != 0 || extra == 0) return error;
    chunk = 0;
  }
}

// Returns 0 or the error number.
int WriteAll(int fd, ByteSpan content) {
  while (!content.empty()) {
    ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    content = content.subspan(static_cast<std::size_t>(n));
  }
  return 0;
}

}  // namespace

std::string SystemErrorText(int errorNumber) {
  const char* text = ::strerrordesc_np(errorNumber);
  if (text == nullptr) return "errno " + std::to_string(errorNumber);
  std::string result(text);
  if (!result.empty()) {
    result[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(result[0])));
  }
  return result;
}

namespace {

// Both kinds of buffer are read alike; a secret one wipes every block it
// gives back, as it grows and on the failure paths.
template <typename Buffer>
Result<Buffer> ReadWhole(const std::string& name, SpareRoom spareRoom, std::size_t maxSize) {
  // Opened without blocking, so that a FIFO without a writer cannot hang
  // the run at the open; the reads block as usual.
  Descriptor fd(OpenRetrying(name.c_str(), O_RDONLY | O_NONBLOCK));
  if (fd.Get() < 0) return FileError("open", name, errno);
  int flags = ::fcntl(fd.Get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK) < 0) return FileError("open", name, errno);
  Buffer content;
  if (int error = ReadAll(fd.Get(), content, spareRoom, maxSize)) return FileError("read", name, error);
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

Status WriteWholeFile(const std::string& name, ByteSpan content, mode_t createMode) {
  Descriptor fd(OpenRetrying(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, createMode));
  if (fd.Get() < 0) return FileError("open", name, errno);
  if (int error = WriteAll(fd.Get(), content)) return FileError("write", name, error);
  // close(2) must not be retried on EINTR on Linux: the descriptor is gone.
  if (::close(fd.Release()) != 0) return FileError("close", name, errno);
  return Success();
}

}  // namespace sm2::files
