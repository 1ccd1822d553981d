// SPDX-License-Identifier: MIT
// What the reader and the writer of whole files share: the file error text
// and a descriptor closed on every path out of a function.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"
#include "system/error_text.h"

namespace sm2::files {

// Whether the working directory has been removed: the process is still
// in it, but it has no name left, and nothing can be found or made in it.
inline bool WorkingDirectoryRemoved() {
  struct stat info {};
  return ::stat(".", &info) == 0 && info.st_nlink == 0;
}

// "<operation> <name>: <system text>". A name that could not be opened
// (or put in place) in a removed working directory failed for that reason,
// whatever the system's text says (EPERM for an unnamed new file, ENOENT
// for others): "<operation> <name>: the working directory no longer
// exists".
inline Error FileError(const char* operation, const std::string& name, int errorNumber) {
  if (std::string_view(operation) == "open" && !name.starts_with('/') &&
      WorkingDirectoryRemoved()) {
    return Error(std::string(operation) + " " + name + ": the working directory no longer exists");
  }
  return Error(std::string(operation) + " " + name + ": " +
               error_text::SystemErrorText(errorNumber));
}

class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { Reset(-1); }
  int Get() const { return fd_; }
  void Reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  // Hands the descriptor back for an explicit close whose error counts.
  int Release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

inline int OpenRetrying(const char* name, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(name, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace sm2::files
