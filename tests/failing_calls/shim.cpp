// System calls that fail on one file, as a file system may fail them where
// an ordinary user cannot make it fail: preloaded into a program, it makes
// each call named in SM2_FAIL_CALLS fail with its error number whenever the
// call concerns the file SM2_FAIL_NAME.
//
//   SM2_FAIL_CALLS   "call:errno,..."; a call is one of
//                      rename, linkat  (their new path), unlink  (its path),
//                      fchmod, fchown  (an owner given), fchgrp  (fchown of
//                      the group alone), close  (the descriptor is closed
//                      all the same, as Linux does), fcntl, read,
//                      copy_file_range  (their descriptor, or either of
//                                      copy_file_range's),
//                      tmpfile         (an open with O_TMPFILE, anywhere)
//   SM2_FAIL_NAME    a name in the working directory. A path concerns it
//                    when its last component is the name or one of its
//                    hidden names ".NAME.*"; a descriptor, when it is open
//                    on such a file or on an unnamed one ("#... (deleted)").
//   SM2_FAIL_READ_AFTER  a count of bytes: read fails only once that many
//                    bytes of the file have been read (by default at once).
//   SM2_FOREIGN_GROUP  set: fstatat of the name itself reports a group one
//                    above its own, one the user is not a member of.
//   SM2_COUNTING_RANDOM  set: getrandom fills the buffer of its n-th call
//                    (from 0) with the byte n, so that the names it makes
//                    are known beforehand.
//
// Each wrapper calls the real function, found with dlsym(RTLD_NEXT), where
// it does not fail the call.
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "support/real_function.h"

namespace {

using sm2::testing::Real;

// The error number SM2_FAIL_CALLS gives `call`, or 0.
int ErrorFor(std::string_view call) {
  const char* calls = std::getenv("SM2_FAIL_CALLS");
  if (calls == nullptr) return 0;
  for (std::string_view rest = calls; !rest.empty();) {
    std::size_t comma = rest.find(',');
    std::string_view item = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    std::size_t colon = item.find(':');
    if (colon != std::string_view::npos && item.substr(0, colon) == call)
      return std::atoi(std::string(item.substr(colon + 1)).c_str());
  }
  return 0;
}

std::string_view LastComponent(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool IsTheName(std::string_view base) {
  const char* name = std::getenv("SM2_FAIL_NAME");
  return name != nullptr && base == name;
}

bool ConcernsPath(const char* path) {
  const char* name = std::getenv("SM2_FAIL_NAME");
  if (name == nullptr || path == nullptr) return false;
  std::string_view base = LastComponent(path);
  std::string hidden = std::string(".") + name + ".";
  return base == name || base.starts_with(hidden);
}

bool ConcernsDescriptor(int fd) {
  char link[64];
  char target[PATH_MAX];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = ::readlink(link, target, sizeof target - 1);
  if (n < 0) return false;
  target[n] = '\0';
  std::string_view base = LastComponent(target);
  if (base.starts_with("#") && base.ends_with(" (deleted)")) return true;
  return ConcernsPath(target);
}

// Fails the call where it is listed and concerns the file: -1, errno set.
bool Fails(std::string_view call, bool concerns) {
  int error = concerns ? ErrorFor(call) : 0;
  if (error == 0) return false;
  errno = error;
  return true;
}

}  // namespace

extern "C" {

int rename(const char* from, const char* to) {
  static auto* const real = Real<decltype(rename)>("rename");
  return Fails("rename", ConcernsPath(to)) ? -1 : real(from, to);
}

int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
  static auto* const real = Real<decltype(linkat)>("linkat");
  return Fails("linkat", ConcernsPath(to)) ? -1 : real(fromDir, from, toDir, to, flags);
}

int unlink(const char* path) {
  static auto* const real = Real<decltype(unlink)>("unlink");
  return Fails("unlink", ConcernsPath(path)) ? -1 : real(path);
}

int fchmod(int fd, mode_t mode) {
  static auto* const real = Real<decltype(fchmod)>("fchmod");
  return Fails("fchmod", ConcernsDescriptor(fd)) ? -1 : real(fd, mode);
}

int fchown(int fd, uid_t owner, gid_t group) {
  static auto* const real = Real<decltype(fchown)>("fchown");
  const char* call = owner == static_cast<uid_t>(-1) ? "fchgrp" : "fchown";
  return Fails(call, ConcernsDescriptor(fd)) ? -1 : real(fd, owner, group);
}

int close(int fd) {
  static auto* const real = Real<decltype(close)>("close");
  if (!Fails("close", ConcernsDescriptor(fd))) return real(fd);
  int error = errno;
  real(fd);
  errno = error;
  return -1;
}

int fcntl(int fd, int command, ...) {
  static auto* const real = Real<decltype(fcntl)>("fcntl");
  va_list arguments;
  va_start(arguments, command);
  long argument = va_arg(arguments, long);  // every command used here takes an int or none
  va_end(arguments);
  return Fails("fcntl", ConcernsDescriptor(fd)) ? -1 : real(fd, command, argument);
}

ssize_t copy_file_range(int in, off64_t* inOffset, int out, off64_t* outOffset, std::size_t size,
                        unsigned flags) {
  static auto* const real = Real<decltype(copy_file_range)>("copy_file_range");
  return Fails("copy_file_range", ConcernsDescriptor(in) || ConcernsDescriptor(out))
             ? -1
             : real(in, inOffset, out, outOffset, size, flags);
}

// Bytes of the file read so far: a read fails only once SM2_FAIL_READ_AFTER
// of them have come, so that a file can fail midway.
std::size_t bytesRead = 0;

ssize_t read(int fd, void* buffer, std::size_t size) {
  static auto* const real = Real<decltype(read)>("read");
  static const char* const after = std::getenv("SM2_FAIL_READ_AFTER");
  bool concerned = ConcernsDescriptor(fd);
  if (concerned && bytesRead >= (after != nullptr ? std::strtoul(after, nullptr, 10) : 0) &&
      Fails("read", true)) {
    return -1;
  }
  ssize_t n = real(fd, buffer, size);
  if (concerned && n > 0) bytesRead += static_cast<std::size_t>(n);
  return n;
}

int open(const char* path, int flags, ...) {
  static auto* const real = Real<decltype(open)>("open");
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list arguments;
    va_start(arguments, flags);
    mode = static_cast<mode_t>(va_arg(arguments, unsigned));
    va_end(arguments);
  }
  return Fails("tmpfile", (flags & O_TMPFILE) == O_TMPFILE) ? -1 : real(path, flags, mode);
}

int fstatat(int dir, const char* path, struct stat* info, int flags) {
  static auto* const real = Real<decltype(fstatat)>("fstatat");
  int result = real(dir, path, info, flags);
  if (result == 0 && std::getenv("SM2_FOREIGN_GROUP") != nullptr && IsTheName(path))
    info->st_gid += 1;
  return result;
}

ssize_t getrandom(void* buffer, std::size_t size, unsigned flags) {
  static auto* const real = Real<decltype(getrandom)>("getrandom");
  static unsigned char calls = 0;
  if (std::getenv("SM2_COUNTING_RANDOM") == nullptr) return real(buffer, size, flags);
  std::memset(buffer, calls++, size);
  return static_cast<ssize_t>(size);
}

}  // extern "C"
