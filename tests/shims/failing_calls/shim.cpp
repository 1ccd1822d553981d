// SPDX-License-Identifier: MIT
// System calls that fail on one file, as a file system may fail them where
// an ordinary user cannot make it fail: preloaded into a program, it makes
// each call named in SM2_FAIL_CALLS fail with its error number whenever the
// call concerns the file SM2_FAIL_NAME (or the one its entry names).
//
//   SM2_FAIL_CALLS   "call:errno[@name][#n],..."; with "#n" only the n-th
//                    call (from 1) that the entry concerns fails. A call
//                    is one of
//                      rename  (rename and renameat2, their new path),
//                      exchange  (renameat2 with RENAME_EXCHANGE alone,
//                                      its new path; before rename),
//                      linkat, link  (their new path), unlink  (its path),
//                      fchmod, fchown  (an owner given), fchgrp  (fchown of
//                      the group alone), close  (the descriptor is closed
//                      all the same, as Linux does), fcntl, read, write,
//                      copy_file_range  (their descriptor, or either of
//                                      copy_file_range's),
//                      tmpfile         (an open with O_TMPFILE, anywhere),
//                      flock, getrandom, getentropy  (any; getentropy is
//                                      what libcrypto seeds itself with)
//   SM2_FAIL_NAME    a name in the working directory. A path concerns it
//                    when its last component is the name or one of its
//                    hidden names ".NAME.*"; a descriptor, when it is open
//                    on such a file, or on an unnamed one ("#... (deleted)")
//                    that has not been linked yet, or was linked to such a
//                    name.
//   SM2_FAIL_READ_AFTER  a count of bytes: read fails only once that many
//                    bytes of the file have been read (by default at once).
//   SM2_FOREIGN_GROUP  set: fstatat of the name itself reports a group one
//                    above its own, one the user is not a member of.
//   SM2_COUNTING_RANDOM  set: getrandom fills the buffer of its n-th call
//                    (from 0) with the byte n, so that the names it makes
//                    are known beforehand.
//   SM2_RAISE_CALLS  "call:signal[@name][#n],...", as SM2_FAIL_CALLS: the
//                    call goes through, then raises the signal. A call is
//                    rename (rename and renameat2, their new path, once
//                    they succeeded).
//
// Each wrapper calls the real function, found with dlsym(RTLD_NEXT), where
// it does not fail the call.
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "support/real_function.h"

namespace {

using sm2::testing::Real;

std::string_view LastComponent(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Whether `path` concerns `name`: its last component is the name or one of
// its hidden names.
bool ConcernsPath(const char* path, std::string_view name) {
  if (path == nullptr || name.empty()) return false;
  std::string_view base = LastComponent(path);
  std::string hidden = "." + std::string(name) + ".";
  return base == name || base.starts_with(hidden);
}

// The names that unnamed files got by linkat, by descriptor: /proc/self/fd
// still shows such a file as unnamed.
constexpr int kDescriptors = 1024;
std::string linkedNames[kDescriptors];

// Whether the descriptor is open on a file of `name`, or on an unnamed one
// not linked to another name.
bool ConcernsDescriptor(int fd, std::string_view name) {
  char link[64];
  char target[PATH_MAX];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = ::readlink(link, target, sizeof target - 1);
  if (n < 0) return false;
  target[n] = '\0';
  std::string_view base = LastComponent(target);
  if (base.starts_with("#") && base.ends_with(" (deleted)")) {
    if (fd < 0 || fd >= kDescriptors || linkedNames[fd].empty()) return true;
    return ConcernsPath(linkedNames[fd].c_str(), name);
  }
  return ConcernsPath(target, name);
}

// The descriptor that a linkat from an unnamed file names, or -1.
int LinkedDescriptor(int fromDir, const char* from, int flags) {
  if ((flags & AT_EMPTY_PATH) != 0) return fromDir;
  std::string_view path = from;
  if (!path.starts_with("/proc/self/fd/")) return -1;
  return std::atoi(from + 14);
}

// The lists of calls, each with the calls each of its entries concerned so
// far, by the entry's place.
struct CallList {
  const char* variable;
  int seen[64];
};
CallList failCalls{"SM2_FAIL_CALLS", {}};
CallList raiseCalls{"SM2_RAISE_CALLS", {}};

// The number the list gives `call` where `concerns` says that the call
// concerns the entry's name (an error number, a signal), or 0.
template <typename Concerns>
int NumberFor(CallList& list, std::string_view call, Concerns concerns) {
  const char* calls = std::getenv(list.variable);
  const char* failName = std::getenv("SM2_FAIL_NAME");
  if (calls == nullptr) return 0;
  int* seen = list.seen;
  int entry = -1;
  for (std::string_view rest = calls; !rest.empty();) {
    ++entry;
    std::size_t comma = rest.find(',');
    std::string_view item = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    std::size_t colon = item.find(':');
    if (colon == std::string_view::npos || item.substr(0, colon) != call) continue;
    std::string_view number = item.substr(colon + 1);
    int only = 0;
    if (std::size_t hash = number.find('#'); hash != std::string_view::npos) {
      only = std::atoi(std::string(number.substr(hash + 1)).c_str());
      number = number.substr(0, hash);
    }
    std::string_view name = failName != nullptr ? failName : "";
    if (std::size_t at = number.find('@'); at != std::string_view::npos) {
      name = number.substr(at + 1);
      number = number.substr(0, at);
    }
    if (!concerns(name)) continue;
    if (only != 0 && (entry >= 64 || ++seen[entry] != only)) continue;
    return std::atoi(std::string(number).c_str());
  }
  return 0;
}

template <typename Concerns>
int ErrorFor(std::string_view call, Concerns concerns) {
  return NumberFor(failCalls, call, concerns);
}

// Raises the signal SM2_RAISE_CALLS gives the call that went through, if
// any; returns the call's result.
template <typename Concerns>
int RaiseAfter(int result, std::string_view call, Concerns concerns) {
  if (result != 0) return result;
  int error = errno;
  if (int signal = NumberFor(raiseCalls, call, concerns)) ::raise(signal);
  errno = error;
  return result;
}

bool IsTheName(std::string_view base) {
  const char* name = std::getenv("SM2_FAIL_NAME");
  return name != nullptr && base == name;
}

// Fails the call where it is listed and concerns its file: -1, errno set.
template <typename Concerns>
bool Fails(std::string_view call, Concerns concerns) {
  int error = ErrorFor(call, concerns);
  if (error == 0) return false;
  errno = error;
  return true;
}

auto Path(const char* path) {
  return [path](std::string_view name) { return ConcernsPath(path, name); };
}

auto Fd(int fd) {
  return [fd](std::string_view name) { return ConcernsDescriptor(fd, name); };
}

}  // namespace

extern "C" {

int rename(const char* from, const char* to) {
  static auto* const real = Real<decltype(rename)>("rename");
  return Fails("rename", Path(to)) ? -1 : RaiseAfter(real(from, to), "rename", Path(to));
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
  static auto* const real = Real<decltype(renameat2)>("renameat2");
  if (flags == RENAME_EXCHANGE && Fails("exchange", Path(to))) return -1;
  if (Fails("rename", Path(to))) return -1;
  return RaiseAfter(real(fromDir, from, toDir, to, flags), "rename", Path(to));
}

int link(const char* from, const char* to) {
  static auto* const real = Real<decltype(link)>("link");
  return Fails("link", Path(to)) ? -1 : real(from, to);
}

int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
  static auto* const real = Real<decltype(linkat)>("linkat");
  if (Fails("linkat", Path(to))) return -1;
  int result = real(fromDir, from, toDir, to, flags);
  int fd = LinkedDescriptor(fromDir, from, flags);
  if (result == 0 && fd >= 0 && fd < kDescriptors) linkedNames[fd] = to;
  return result;
}

int unlink(const char* path) {
  static auto* const real = Real<decltype(unlink)>("unlink");
  return Fails("unlink", Path(path)) ? -1 : real(path);
}

int fchmod(int fd, mode_t mode) {
  static auto* const real = Real<decltype(fchmod)>("fchmod");
  return Fails("fchmod", Fd(fd)) ? -1 : real(fd, mode);
}

int fchown(int fd, uid_t owner, gid_t group) {
  static auto* const real = Real<decltype(fchown)>("fchown");
  const char* call = owner == static_cast<uid_t>(-1) ? "fchgrp" : "fchown";
  return Fails(call, Fd(fd)) ? -1 : real(fd, owner, group);
}

int close(int fd) {
  static auto* const real = Real<decltype(close)>("close");
  bool fails = Fails("close", Fd(fd));
  int error = errno;
  if (fd >= 0 && fd < kDescriptors) linkedNames[fd].clear();
  int result = real(fd);
  if (!fails) return result;
  errno = error;
  return -1;
}

int fcntl(int fd, int command, ...) {
  static auto* const real = Real<decltype(fcntl)>("fcntl");
  va_list arguments;
  va_start(arguments, command);
  long argument = va_arg(arguments, long);  // every command used here takes an int or none
  va_end(arguments);
  return Fails("fcntl", Fd(fd)) ? -1 : real(fd, command, argument);
}

ssize_t copy_file_range(int in, off64_t* inOffset, int out, off64_t* outOffset, std::size_t size,
                        unsigned flags) {
  static auto* const real = Real<decltype(copy_file_range)>("copy_file_range");
  return Fails("copy_file_range",
               [&](std::string_view name) {
                 return ConcernsDescriptor(in, name) || ConcernsDescriptor(out, name);
               })
             ? -1
             : real(in, inOffset, out, outOffset, size, flags);
}

// Bytes of the file read so far: a read fails only once SM2_FAIL_READ_AFTER
// of them have come, so that a file can fail midway.
std::size_t bytesRead = 0;

ssize_t read(int fd, void* buffer, std::size_t size) {
  static auto* const real = Real<decltype(read)>("read");
  static const char* const after = std::getenv("SM2_FAIL_READ_AFTER");
  const char* name = std::getenv("SM2_FAIL_NAME");
  bool counted = name != nullptr && ConcernsDescriptor(fd, name);
  if ((!counted || bytesRead >= (after != nullptr ? std::strtoul(after, nullptr, 10) : 0)) &&
      Fails("read", Fd(fd))) {
    return -1;
  }
  ssize_t n = real(fd, buffer, size);
  if (counted && n > 0) bytesRead += static_cast<std::size_t>(n);
  return n;
}

ssize_t write(int fd, const void* buffer, std::size_t size) {
  static auto* const real = Real<decltype(write)>("write");
  return Fails("write", Fd(fd)) ? -1 : real(fd, buffer, size);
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
  bool unnamed = (flags & O_TMPFILE) == O_TMPFILE;
  return Fails("tmpfile", [unnamed](std::string_view) { return unnamed; })
             ? -1
             : real(path, flags, mode);
}

int flock(int fd, int operation) {
  static auto* const real = Real<decltype(flock)>("flock");
  return Fails("flock", [](std::string_view) { return true; }) ? -1 : real(fd, operation);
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
  if (Fails("getrandom", [](std::string_view) { return true; })) return -1;
  if (std::getenv("SM2_COUNTING_RANDOM") == nullptr) return real(buffer, size, flags);
  std::memset(buffer, calls++, size);
  return static_cast<ssize_t>(size);
}

int getentropy(void* buffer, std::size_t size) {
  static auto* const real = Real<decltype(getentropy)>("getentropy");
  return Fails("getentropy", [](std::string_view) { return true; }) ? -1 : real(buffer, size);
}

}  // extern "C"
