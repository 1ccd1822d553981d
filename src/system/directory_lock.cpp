// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "system/descriptor.h"
#include "system/files.h"

namespace sm2::files {

bool LockDirectoryUntilExit(const std::string& directory) {
  // Read-only, as a directory opens; a directory the user may search and
  // write but not read cannot be opened, and goes unlocked.
  int fd = OpenRetrying(directory.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return false;
  int locked;
  do {
    locked = ::flock(fd, LOCK_EX);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    // ENOLCK, EINVAL, EOPNOTSUPP: a file system without locks.
    ::close(fd);
    return false;
  }
  // Never closed: the lock goes with the process, on every way out.
  return true;
}

}  // namespace sm2::files
