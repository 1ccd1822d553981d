// SPDX-License-Identifier: MIT
#include "system/new_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <memory>

#include "base/hex.h"
#include "system/descriptor.h"
#include "system/random_bytes.h"

namespace sm2::files {
namespace {

constexpr std::size_t kRandomBytes = 8;

// Where the name's last component starts.
std::size_t BaseAt(std::string_view name) {
  std::size_t slash = name.rfind('/');
  return slash == std::string_view::npos ? 0 : slash + 1;
}

// The pending new files. The handler reads them while the ending signals
// are not held, and they are written only while they are, so the handler
// never sees one half written. A name longer than PATH_MAX could not be
// opened, so the room always suffices.
struct PendingNewFile {
  char path[PATH_MAX];
  volatile std::sig_atomic_t set;
};
PendingNewFile pendingNewFiles[kMaxPendingNewFiles];

}  // namespace

EndingSignalsHeld::EndingSignalsHeld() {
  sigset_t ending;
  sigemptyset(&ending);
  ForEachEndingSignal([&](int signalNumber) { sigaddset(&ending, signalNumber); });
  // Cannot fail with a valid `how` and set.
  ::sigprocmask(SIG_BLOCK, &ending, &previous_);
}

EndingSignalsHeld::~EndingSignalsHeld() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }

Result<std::string> NewFileName(const std::string& name) {
  std::array<std::uint8_t, kRandomBytes> random{};
  if (int error = random_bytes::FillRandom(random)) return FileError("open", name, error);
  std::size_t baseAt = BaseAt(name);
  std::string path = name.substr(0, baseAt) + "." + name.substr(baseAt) + "." + Hex(random);
  if (path.size() >= PATH_MAX) return FileError("open", name, ENAMETOOLONG);
  return path;
}

bool IsNewFileNameOf(std::string_view entry, std::string_view base) {
  constexpr std::size_t kDigits = 2 * kRandomBytes;
  if (entry.size() != base.size() + 2 + kDigits || entry[0] != '.' ||
      entry.substr(1, base.size()) != base || entry[1 + base.size()] != '.') {
    return false;
  }
  return std::all_of(entry.end() - kDigits, entry.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool PendingNewFileSlotFree() {
  return std::any_of(std::begin(pendingNewFiles), std::end(pendingNewFiles),
                     [](const PendingNewFile& pending) { return pending.set == 0; });
}

int SetPendingNewFile(const std::string& path) {
  for (int slot = 0; slot < kMaxPendingNewFiles; ++slot) {
    PendingNewFile& pending = pendingNewFiles[slot];
    if (pending.set != 0) continue;
    std::size_t size = std::min(path.size(), sizeof pending.path - 1);
    std::memcpy(pending.path, path.data(), size);
    pending.path[size] = '\0';
    pending.set = 1;
    return slot;
  }
  return -1;
}

void ClearPendingNewFile(int slot) {
  if (slot >= 0 && slot < kMaxPendingNewFiles) pendingNewFiles[slot].set = 0;
}

void RemovePendingNewFiles() noexcept {
  for (PendingNewFile& pending : pendingNewFiles) {
    if (pending.set != 0) ::unlink(pending.path);
  }
}

void RemoveLeftoverNewFiles(const std::string& name) {
  std::size_t baseAt = BaseAt(name);
  std::string directory = baseAt == 0 ? "." : name.substr(0, baseAt);
  std::string_view base = std::string_view(name).substr(baseAt);
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(directory.c_str()), ::closedir);
  if (dir == nullptr) return;
  const uid_t user = ::geteuid();
  while (const dirent* entry = ::readdir(dir.get())) {
    if (!IsNewFileNameOf(entry->d_name, base)) continue;
    struct stat info {};
    // Not following a link: a link of that name is left alone, and so is
    // whatever it leads to.
    if (::fstatat(::dirfd(dir.get()), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    // One link only: a name that shares its file with another is not a
    // new file the writer made, and the other name keeps what it holds.
    if (S_ISREG(info.st_mode) && info.st_uid == user && info.st_nlink == 1)
      ::unlinkat(::dirfd(dir.get()), entry->d_name, 0);
  }
}

}  // namespace sm2::files
