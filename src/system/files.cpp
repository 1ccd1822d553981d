// SPDX-License-Identifier: MIT
#include "system/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <new>
#include <utility>

#include "base/secret.h"
#include "system/buffer_size.h"
#include "system/descriptor.h"
#include "system/files_testing.h"

namespace sm2::files {
namespace {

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

// Makes room for `more` bytes behind the content, at least doubling the
// room, so that a file read chunk by chunk is copied a bounded number of
// times. Returns 0, or EFBIG where the buffer cannot hold them.
template <typename Buffer>
int MakeRoom(Buffer& content, std::size_t more) {
  std::size_t used = content.size();
  if (!FitsInBuffer(used, more, content.max_size())) return EFBIG;
  if (used + more > content.capacity()) {
    content.reserve(GrownCapacity(used + more, content.capacity(), content.max_size()));
  }
  return 0;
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
  if (int error = MakeRoom(content, chunk)) return error;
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
  Secret<std::array<std::uint8_t, 4096>> probe;  // a key file's bytes may pass through it
  ssize_t n = ReadUpTo(fd, probe->data(), probe->size());
  more = n > 0;
  if (n < 0) return errno;
  auto extra = static_cast<std::size_t>(n);
  if (extra > limit - content.size()) return EFBIG;
  if (int error = MakeRoom(content, extra)) return error;
  content.insert(content.end(), probe->begin(), probe->begin() + n);
  return 0;
}

// Reads to the end of the file, at most the limit; returns 0 or the error
// number, EFBIG for a longer file.
template <typename Buffer>
int ReadAll(int fd, Buffer& content, std::size_t maxSize) {
  FileShape shape = ShapeOf(fd, maxSize);
  if (!FitsInBuffer(shape.expected, 0, content.max_size())) return EFBIG;
  content.reserve(shape.expected);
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

// Opens the file for reading. Opened without blocking, so that a FIFO
// without a writer cannot hang the run at the open; the reads block as
// usual.
Result<int> OpenForReading(const std::string& name) {
  Descriptor fd(OpenRetrying(name.c_str(), O_RDONLY | O_NONBLOCK));
  if (fd.Get() < 0) return FileError("open", name, errno);
  int flags = ::fcntl(fd.Get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK) < 0) {
    return FileError("open", name, errno);
  }
  return fd.Release();
}

// Both kinds of buffer are read alike; a secret one wipes every block it
// gives back, as it grows and on the failure paths.
template <typename Buffer>
Result<Buffer> ReadWhole(const std::string& name, std::size_t maxSize) {
  ASSIGN_OR_RETURN(int opened, OpenForReading(name));
  Descriptor fd(opened);
  Buffer content;
  int error = 0;
  try {
    error = ReadAll(fd.Get(), content, maxSize);
  } catch (const std::bad_alloc&) {
    error = ENOMEM;
  }
  if (error != 0) return FileError("read", name, error);
  if (::close(fd.Release()) != 0) return FileError("close", name, errno);
  return content;
}

}  // namespace

Result<Bytes> ReadWholeFile(const std::string& name, std::size_t maxSize) {
  return ReadWhole<Bytes>(name, maxSize);
}

Result<SecretBytes> ReadSecretFile(const std::string& name, std::size_t maxSize) {
  return ReadWhole<SecretBytes>(name, maxSize);
}

Result<Reader> Reader::Open(const std::string& name) {
  ASSIGN_OR_RETURN(int fd, OpenForReading(name));
  return Reader(name, fd, ShapeOf(fd, SIZE_MAX).limit);
}

Reader::Reader(std::string name, int fd, std::uint64_t limit)
    : name_(std::move(name)), fd_(fd), limit_(limit) {}

Reader::Reader(Reader&& other) noexcept
    : name_(std::move(other.name_)),
      fd_(std::exchange(other.fd_, -1)),
      limit_(other.limit_),
      read_(other.read_) {}

Reader::~Reader() { Descriptor closed(fd_); }

Result<std::size_t> Reader::Read(std::span<std::uint8_t> buffer) {
  // Where the buffer reaches past the limit, one byte more than the limit
  // is asked for: only a file that ends at the limit gives less.
  std::uint64_t allowed = limit_ - read_;
  std::size_t asked = buffer.size();
  if (asked > allowed) asked = static_cast<std::size_t>(allowed + 1);
  ssize_t n = ReadUpTo(fd_, buffer.data(), asked);
  if (n < 0) return FileError("read", name_, errno);
  read_ += static_cast<std::uint64_t>(n);
  if (read_ > limit_) return FileError("read", name_, EFBIG);
  return static_cast<std::size_t>(n);
}

Status Reader::Close() {
  if (::close(std::exchange(fd_, -1)) != 0) return FileError("close", name_, errno);
  return Success();
}

void SetUnsizedLimitForTesting(std::size_t limit) {
  unsizedLimit = limit != 0 ? limit : kMaxUnsizedFileSize;
}

}  // namespace sm2::files
