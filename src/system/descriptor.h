// SPDX-License-Identifier: MIT
// What the reader and the writer of whole files share: the file error text
// and a descriptor closed on every path out of a function.
#pragma once

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "base/result.h"
#include "system/error_text.h"

namespace sm2::files {

// "<operation> <name>: <system text>".
inline Error FileError(const char* operation, const std::string& name, int errorNumber) {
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
