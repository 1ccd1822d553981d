// SPDX-License-Identifier: MIT
// The whole-file write: the content goes to a new file beside the name,
// which a rename puts in place once it is complete and closed.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "base/secret.h"
#include "system/descriptor.h"
#include "system/error_text.h"
#include "system/files.h"
#include "system/files_testing.h"
#include "system/new_file.h"

namespace sm2::files {
namespace {

WriteCall writeCall = nullptr;
// Cleared once the system has refused an unnamed file, or its link.
bool unnamedNewFiles = true;

// Returns 0 or the error number. A write that takes no byte would be tried
// forever: it counts as an I/O error.
int WriteAll(const std::string& name, int fd, ByteSpan content) {
  while (!content.empty()) {
    ssize_t n = writeCall != nullptr ? writeCall(name, fd, content.data(), content.size())
                                     : ::write(fd, content.data(), content.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    content = content.subspan(static_cast<std::size_t>(n));
  }
  return 0;
}

struct Owner {
  uid_t uid;
  gid_t gid;
};

// How the new file is made, from what stands at the name now.
struct Plan {
  mode_t createMode;           // given to open, which takes the umask off
  std::optional<mode_t> bits;  // set once it is created, whatever the umask
  std::optional<Owner> owner;  // given where the process may; -1 leaves one as it is
  // For a copy of another file's content: that file's group, the only one
  // whose members may read the copy through its group bits.
  std::optional<gid_t> readersGroup = std::nullopt;
};

// Refuses what an open of the name for writing would refuse: a directory,
// a file whose bits deny the user writing. A symbolic link is not asked:
// it is replaced, and whatever it names is left alone.
Result<Plan> PlanReplacement(const std::string& name, Access access, mode_t newBitsAtMost) {
  Plan plan{static_cast<mode_t>(0644 & newBitsAtMost), std::nullopt, std::nullopt};
  if (access == Access::kOwnerOnly) {
    // Owner's reading and writing at most: the file holds a secret, never
    // a program, whatever the bound it is given.
    const auto ownerBits = static_cast<mode_t>(newBitsAtMost & 0600);
    plan = {ownerBits, ownerBits, std::nullopt};
  }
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
  if (access == Access::kKeepBits) {
    plan = {0600, static_cast<mode_t>(info.st_mode & 0777), Owner{info.st_uid, info.st_gid}};
  }
  return plan;
}

// The plan for a copy of `source`'s content: as for a replaced file, but
// readable by no one whom `source` keeps out. Its bits are at most those
// of `source`, with the owner's write bit, so that the next run may
// replace it; an owner or group of the replaced file is kept only where it
// is `source`'s own, since whoever owned the replaced file (someone who
// planted it, say) may otherwise not read `source`; and its group bits
// stay only where its group is `source`'s. A `source` that cannot be
// looked at counts as one of the running user's alone, mode 0600.
Result<Plan> PlanCopy(const std::string& name, const std::string& source) {
  struct stat readers {};
  if (::stat(source.c_str(), &readers) != 0) {
    readers.st_uid = ::geteuid();
    readers.st_gid = ::getegid();
    readers.st_mode = 0600;
  }
  const auto mostBits = static_cast<mode_t>((readers.st_mode & 0777) | 0200);
  ASSIGN_OR_RETURN(Plan plan, PlanReplacement(name, Access::kKeepBits, mostBits));
  if (plan.bits) *plan.bits &= mostBits;
  if (plan.owner) {
    if (plan.owner->uid != readers.st_uid) plan.owner->uid = static_cast<uid_t>(-1);
    if (plan.owner->gid != readers.st_gid) plan.owner->gid = static_cast<gid_t>(-1);
  }
  plan.readersGroup = readers.st_gid;
  return plan;
}

// Gives the new file the owner and group of the file it replaces as far as
// the process may: both as root, the group alone where the user is a
// member of it, else neither, which is no error. Returns 0 or the error
// number.
int GiveOwner(int fd, const Owner& owner) {
  struct stat now {};
  if (::fstat(fd, &now) != 0) return errno;
  if (now.st_uid == owner.uid && now.st_gid == owner.gid) return 0;
  if (::fchown(fd, owner.uid, owner.gid) == 0) return 0;
  if (errno != EPERM) return errno;
  if (now.st_gid == owner.gid || ::fchown(fd, static_cast<uid_t>(-1), owner.gid) == 0) return 0;
  return errno == EPERM ? 0 : errno;
}

// Copies what `from` holds, from its start, behind what `to` holds; returns
// 0 or the error number. The kernel copies where it can; else the bytes
// pass through a buffer that is wiped as it goes, since they may be a key.
int CopyContent(const std::string& name, int from, int to) {
  off_t offset = 0;
  for (;;) {
    ssize_t n = ::copy_file_range(from, &offset, to, nullptr, std::size_t{1} << 30, 0);
    if (n > 0) continue;
    if (n == 0) return 0;
    if (errno == EINTR) continue;
    // Kernels and file systems that cannot copy say so before the first byte.
    bool cannot = errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP;
    if (offset != 0 || !cannot) return errno;
    break;
  }
  Secret<std::array<std::uint8_t, 4096>> buffer;
  for (;;) {
    ssize_t n = ::pread(from, buffer->data(), buffer->size(), offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return 0;
    if (int error = WriteAll(name, to, ByteSpan(buffer->data(), static_cast<std::size_t>(n)))) {
      return error;
    }
    offset += n;
  }
}

// A hidden name beside the name, pending from the moment it is taken:
// removed on every way out but a rename over the name (a failed allocation
// thrown on the way included), and by the handler of a signal that ends
// the process. Taken, removed and forgotten with the ending signals held.
class PendingName {
 public:
  PendingName() = default;
  PendingName(PendingName&& other) noexcept { Swap(other); }
  PendingName& operator=(PendingName&& other) noexcept {
    Swap(other);
    return *this;
  }
  ~PendingName() { static_cast<void>(Remove()); }

  bool Empty() const { return path_.empty(); }
  const std::string& Path() const { return path_; }

  // Takes `path`, a name just made on disk, into a free slot of the
  // handler's (see PendingNewFileSlotFree).
  void Take(std::string path) {
    slot_ = SetPendingNewFile(path);
    path_ = std::move(path);
  }

  // The name is no longer ours to remove: it was renamed over another.
  void Forget() {
    ClearPendingNewFile(slot_);
    slot_ = -1;
    path_.clear();
  }

  // Removes it, if there is one; returns 0 or the error number. Either way
  // it is no longer ours to remove.
  int Remove() {
    if (path_.empty()) return 0;
    EndingSignalsHeld held;
    int error = ::unlink(path_.c_str()) == 0 || errno == ENOENT ? 0 : errno;
    Forget();
    return error;
  }

 private:
  void Swap(PendingName& other) {
    std::swap(path_, other.path_);
    std::swap(slot_, other.slot_);
  }

  std::string path_;
  int slot_ = -1;
};

// What stood at the first name of a pair while the pair is put in place,
// kept until the second name has its new file too.
struct Aside {
  enum class How {
    kNothing,    // the name was free: putting back removes the new file
    kExchanged,  // the two files swapped names: `earlier` has the old one
    kLinked,     // `earlier` is a second name of the old file
    kMoved,      // `earlier` is the old file's name, moved aside
  };
  How how = How::kNothing;
  PendingName earlier;
};

// Whether renameat2 says that the file system cannot exchange two names.
bool CannotExchange(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; }

// The new file of one write, from its creation until the rename puts it in
// place. Whenever it has a name, that name is pending.
class NewFile {
 public:
  explicit NewFile(const std::string& name) : name_(name) {}
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  int Fd() const { return fd_.Get(); }

  // Creates it without a name in the name's directory, open for reading
  // too, so that its content can still be copied should it prove
  // impossible to link. False where the system makes no such files.
  Result<bool> CreateUnnamed(mode_t mode) {
    std::size_t slash = name_.rfind('/');
    std::string directory = slash == std::string::npos ? "." : name_.substr(0, slash + 1);
    fd_.Reset(OpenRetrying(directory.c_str(), O_TMPFILE | O_RDWR, mode));
    if (Fd() >= 0) return true;
    // EISDIR from kernels that know no O_TMPFILE, the others from file
    // systems without it.
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return false;
    return FileError("open", name_, errno);
  }

  // Creates it under a fresh hidden name; a name taken meanwhile is passed
  // over for another.
  Status CreateNamed(mode_t mode) {
    return TakeFreshName(path_, [&](const std::string& candidate) {
      constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW;
      fd_.Reset(OpenRetrying(candidate.c_str(), kFlags, mode));
      return Fd() >= 0;
    });
  }

  // Hands over the descriptor of an unnamed file, which this one no longer
  // is, so that a named one can take its place.
  Descriptor ReleaseUnnamed() { return Descriptor(fd_.Release()); }

  // Gives an unnamed file, once complete, a fresh hidden name. False where
  // it cannot be linked here: no /proc to name its descriptor by and no
  // privilege to link the descriptor itself, or a file system without
  // hard links.
  Result<bool> Link() {
    const std::string byDescriptor = "/proc/self/fd/" + std::to_string(Fd());
    bool noMeans = false;
    Status named = TakeFreshName(path_, [&](const std::string& candidate) {
      if (::linkat(AT_FDCWD, byDescriptor.c_str(), AT_FDCWD, candidate.c_str(),
                   AT_SYMLINK_FOLLOW) == 0) {
        return true;
      }
      if (errno == EPERM) noMeans = true;
      if (errno != ENOENT || ::access("/proc/self/fd", F_OK) == 0) return false;
      if (::linkat(Fd(), "", AT_FDCWD, candidate.c_str(), AT_EMPTY_PATH) == 0) return true;
      // Without the privilege, ENOENT on older kernels, EPERM on newer.
      noMeans = errno == ENOENT || errno == EPERM;
      return false;
    });
    if (!named && noMeans) return false;
    RETURN_IF_ERROR(named);
    return true;
  }

  // Closes the complete file; from then on only its rename is left.
  Status Close() {
    // close(2) must not be retried on EINTR on Linux: the descriptor is gone.
    if (::close(fd_.Release()) != 0) return FileError("close", name_, errno);
    return Success();
  }

  // Renames the closed file over the name.
  Status Place() {
    EndingSignalsHeld held;
    // The rename is the moment the name is opened for the new content.
    if (::rename(path_.Path().c_str(), name_.c_str()) != 0) return FileError("open", name_, errno);
    path_.Forget();
    return Success();
  }

  // Renames the closed file over the name as Place does, but keeps what
  // stood there in `aside`, so that PutBack can restore it: the two names
  // exchanged where the file system can, else a second name given to the
  // old file, else the old file moved aside to a hidden name. The caller
  // holds the ending signals.
  Status PlaceKeeping(Aside& aside) {
    if (::renameat2(AT_FDCWD, path_.Path().c_str(), AT_FDCWD, name_.c_str(), RENAME_EXCHANGE) ==
        0) {
      aside.how = Aside::How::kExchanged;
      aside.earlier = std::move(path_);
      // A directory that took the name since the beginning goes back:
      // a rename would have refused to replace it.
      struct stat info {};
      if (::fstatat(AT_FDCWD, aside.earlier.Path().c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISDIR(info.st_mode)) {
        return PutBackAfter(FileError("open", name_, EISDIR), aside);
      }
      return Success();
    }
    if (errno == ENOENT) return Place();  // nothing there to keep
    if (!CannotExchange(errno)) return FileError("open", name_, errno);
    bool free = false;
    Status kept = TakeFreshName(aside.earlier, [&](const std::string& candidate) {
      aside.how = Aside::How::kLinked;
      if (::link(name_.c_str(), candidate.c_str()) == 0) return true;
      if (errno == EEXIST) return false;
      // No second name to be had (no hard links here, or none of another
      // user's file): the old file is moved aside, and the name is free
      // until the new file takes it.
      aside.how = Aside::How::kMoved;
      if (errno != ENOENT && ::rename(name_.c_str(), candidate.c_str()) == 0) return true;
      free = errno == ENOENT;
      return false;
    });
    if (free) {
      aside.how = Aside::How::kNothing;
      return Place();
    }
    RETURN_IF_ERROR(kept);
    if (::rename(path_.Path().c_str(), name_.c_str()) != 0) {
      return PutBackAfter(FileError("open", name_, errno), aside);
    }
    path_.Forget();
    return Success();
  }

  // Puts back at the name what PlaceKeeping kept aside; returns 0 or the
  // error number.
  int PutBack(Aside& aside) {
    switch (aside.how) {
      case Aside::How::kNothing:
        return ::unlink(name_.c_str()) == 0 || errno == ENOENT ? 0 : errno;
      case Aside::How::kExchanged:
        if (::renameat2(AT_FDCWD, aside.earlier.Path().c_str(), AT_FDCWD, name_.c_str(),
                        RENAME_EXCHANGE) != 0) {
          return errno;
        }
        return aside.earlier.Remove();  // now the new file's name
      case Aside::How::kLinked:
        // Where the new file took the name, a rename over it brings the old
        // one back; else the name holds it still.
        if (path_.Empty() && ::rename(aside.earlier.Path().c_str(), name_.c_str()) != 0) {
          return errno;
        }
        if (path_.Empty()) aside.earlier.Forget();
        return aside.earlier.Remove();
      case Aside::How::kMoved:
        if (::rename(aside.earlier.Path().c_str(), name_.c_str()) != 0) return errno;
        aside.earlier.Forget();
        return 0;
    }
    return 0;
  }

  // `cause`, once PutBack restored the name; with its own error where it
  // could not, and then the old file is left where it was kept, which the
  // error names.
  Error PutBackAfter(Error cause, Aside& aside) {
    int error = PutBack(aside);
    if (error == 0) return cause;
    std::string message =
        cause.Message() + "; put back " + name_ + ": " + error_text::SystemErrorText(error);
    if (!aside.earlier.Empty()) message += " (it is at " + aside.earlier.Path() + ")";
    aside.earlier.Forget();
    return Error(message);
  }

  // Removes the new file; `cause`, and the failed removal where it fails.
  Error Discard(Error cause) {
    fd_.Reset(-1);
    std::string path = path_.Path();
    int error = path_.Remove();
    if (error == 0) return cause;
    return Error(cause.Message() + "; remove " + path + ": " + error_text::SystemErrorText(error));
  }

 private:
  // Tries fresh hidden names with `create`, which makes a file under the
  // name it is given and returns whether it could, errno set if not; the
  // name it makes goes to `taken`, pending from that moment.
  template <typename Create>
  Status TakeFreshName(PendingName& taken, Create create) {
    for (int attempt = 0; attempt < 16; ++attempt) {
      ASSIGN_OR_RETURN(std::string candidate, NewFileName(name_));
      EndingSignalsHeld held;
      // No name is made that the handler could not find.
      if (!PendingNewFileSlotFree()) return FileError("open", name_, EMFILE);
      if (create(candidate)) {
        taken.Take(std::move(candidate));
        return Success();
      }
      if (errno != EEXIST) return FileError("open", name_, errno);
    }
    return FileError("open", name_, EEXIST);
  }

  const std::string& name_;
  Descriptor fd_;
  PendingName path_;  // the hidden name, once the file has one
};

// Gives the new file, still empty, its owner and its bits; a copy's group
// bits go where its group is not the one of the file it copies.
Status Prepare(int fd, const std::string& name, const Plan& plan) {
  if (plan.owner) {
    if (int error = GiveOwner(fd, *plan.owner)) return FileError("open", name, error);
  }
  if (plan.bits && ::fchmod(fd, *plan.bits) != 0) return FileError("open", name, errno);
  if (plan.readersGroup) {
    struct stat made {};
    if (::fstat(fd, &made) != 0) return FileError("open", name, errno);
    if (made.st_gid != *plan.readersGroup && (made.st_mode & 070) != 0 &&
        ::fchmod(fd, made.st_mode & 0707) != 0) {
      return FileError("open", name, errno);
    }
  }
  return Success();
}

}  // namespace

// A replacement from its beginning to its commit. The first failure removes
// the new file and stays: every later call returns it.
struct Replacement::State {
  State(const std::string& target, const Plan& planned) : name(target), plan(planned), file(name) {}

  // Makes the new file, unnamed where the system allows it, and gives it
  // its owner and bits.
  Status Create() {
    if (unnamedNewFiles) {
      auto created = file.CreateUnnamed(plan.createMode);
      if (!created) return Fail(std::move(created).GetError());
      unnamed = *created;
      // Once refused, no later write asks again.
      if (!unnamed) unnamedNewFiles = false;
    }
    if (!unnamed) {
      if (auto named = file.CreateNamed(plan.createMode); !named) return Fail(named.GetError());
    }
    if (auto prepared = Prepare(file.Fd(), name, plan); !prepared) return Fail(prepared.GetError());
    return Success();
  }

  Status Append(ByteSpan bytes) {
    if (failed) return *failed;
    if (int error = WriteAll(name, file.Fd(), bytes)) return Fail(FileError("write", name, error));
    return Success();
  }

  // Everything but the rename: the file complete, named and closed.
  Status Complete() {
    if (failed) return *failed;
    if (complete) return Success();
    if (unnamed) {
      auto linked = file.Link();
      if (!linked) return Fail(std::move(linked).GetError());
      if (!*linked) {
        unnamedNewFiles = false;
        if (auto copied = CopyToNamed(); !copied) return Fail(copied.GetError());
      }
    }
    if (auto closed = file.Close(); !closed) return Fail(closed.GetError());
    complete = true;
    return Success();
  }

  Status Place() {
    if (failed) return *failed;
    if (auto placed = file.Place(); !placed) return Fail(placed.GetError());
    return Success();
  }

  // The unnamed file cannot be linked: its content goes to a named one, in
  // the same directory, made as a named file is made from the start.
  Status CopyToNamed() {
    Descriptor written = file.ReleaseUnnamed();
    RETURN_IF_ERROR(file.CreateNamed(plan.createMode));
    RETURN_IF_ERROR(Prepare(file.Fd(), name, plan));
    if (int error = CopyContent(name, written.Get(), file.Fd())) {
      return FileError("write", name, error);
    }
    return Success();
  }

  Error Fail(Error cause) {
    failed = file.Discard(std::move(cause));
    return *failed;
  }

  const std::string name;
  const Plan plan;
  NewFile file;
  bool unnamed = false;
  bool complete = false;
  std::optional<Error> failed;
};

Result<Replacement> Replacement::Begin(const std::string& name, Access access,
                                       mode_t newBitsAtMost) {
  ASSIGN_OR_RETURN(Plan plan, PlanReplacement(name, access, newBitsAtMost));
  auto state = std::make_unique<State>(name, plan);
  RETURN_IF_ERROR(state->Create());
  return Replacement(std::move(state));
}

Result<Replacement> Replacement::Begin(const std::string& name, const CopyOf& copy) {
  ASSIGN_OR_RETURN(Plan plan, PlanCopy(name, copy.source));
  auto state = std::make_unique<State>(name, plan);
  RETURN_IF_ERROR(state->Create());
  return Replacement(std::move(state));
}

Replacement::Replacement(std::unique_ptr<State> state) : state_(std::move(state)) {}
Replacement::Replacement(Replacement&&) noexcept = default;
Replacement& Replacement::operator=(Replacement&&) noexcept = default;
Replacement::~Replacement() = default;

Status Replacement::Append(ByteSpan bytes) { return state_->Append(bytes); }

Status Replacement::Commit() {
  RETURN_IF_ERROR(state_->Complete());
  return state_->Place();
}

Status Replacement::Complete() { return state_->Complete(); }

Result<Unit, Replacement::PairError> Replacement::CommitPair(Replacement& first,
                                                             Replacement& second) {
  State& one = *first.state_;
  State& two = *second.state_;
  if (auto completed = one.Complete(); !completed) {
    two.Fail(completed.GetError());
    return PairError{false, completed.GetError()};
  }
  if (auto completed = two.Complete(); !completed) {
    one.Fail(completed.GetError());
    return PairError{true, completed.GetError()};
  }
  // From the first rename to the last clean-up no handler runs: one that
  // comes meanwhile finds either both new files pending or none.
  EndingSignalsHeld held;
  Aside aside;
  if (auto placed = one.file.PlaceKeeping(aside); !placed) {
    Error cause = one.Fail(placed.GetError());
    two.Fail(cause);
    return PairError{false, cause};
  }
  if (auto placed = two.Place(); !placed) {
    Error cause = one.file.PutBackAfter(placed.GetError(), aside);
    one.Fail(cause);
    return PairError{true, cause};
  }
  // What stood at the first name is replaced now. Should its removal fail,
  // it is a leftover for the next run to remove.
  static_cast<void>(aside.earlier.Remove());
  return Unit{};
}

Status WriteWholeFile(const std::string& name, ByteSpan content, Access access,
                      mode_t newBitsAtMost) {
  ASSIGN_OR_RETURN(Replacement replacement, Replacement::Begin(name, access, newBitsAtMost));
  RETURN_IF_ERROR(replacement.Append(content));
  return replacement.Commit();
}

void SetWriteCallForTesting(WriteCall call) { writeCall = call; }

void SetUnnamedNewFilesForTesting(bool allowed) { unnamedNewFiles = allowed; }

}  // namespace sm2::files
