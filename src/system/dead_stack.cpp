// SPDX-License-Identifier: MIT
#include "system/dead_stack.h"

#include <alloca.h>
#include <fcntl.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "system/descriptor.h"

// Where the C library's start-up code found the stack, just below the
// program's arguments and environment.
extern "C" void* __libc_stack_end;

namespace sm2 {
namespace {

unsigned HexDigit(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  return 0;
}

// Whether a line of /proc/self/maps ("start-end perms ...", in hex) is of
// the mapping that holds `address`; its end in `end`.
bool MappingHolds(const char* line, std::size_t size, std::uintptr_t address, std::uintptr_t& end) {
  std::uintptr_t start = 0;
  std::size_t at = 0;
  for (; at < size && line[at] != '-'; ++at) start = start * 16 + HexDigit(line[at]);
  end = 0;
  for (++at; at < size && line[at] != ' '; ++at) end = end * 16 + HexDigit(line[at]);
  return start <= address && address < end;
}

// The end of the mapping that holds `address`, read from /proc/self/maps
// line by line through a small buffer, without allocating; 0 where it
// cannot be had (no /proc).
std::uintptr_t EndOfMappingHolding(std::uintptr_t address) {
  files::Descriptor maps(files::OpenRetrying("/proc/self/maps", O_RDONLY));
  if (maps.Get() < 0) return 0;
  char buffer[1024];
  std::size_t held = 0;
  bool inLongLine = false;  // one longer than the buffer, which names no mapping we look for
  for (;;) {
    ssize_t n = ::read(maps.Get(), buffer + held, sizeof buffer - held);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 0;
    held += static_cast<std::size_t>(n);
    std::size_t lineAt = 0;
    for (std::size_t i = 0; i < held; ++i) {
      if (buffer[i] != '\n') continue;
      std::uintptr_t end = 0;
      if (!inLongLine && MappingHolds(buffer + lineAt, i - lineAt, address, end)) return end;
      inLongLine = false;
      lineAt = i + 1;
    }
    if (lineAt == 0 && held == sizeof buffer) {
      inLongLine = true;
      held = 0;
      continue;
    }
    held -= lineAt;
    std::memmove(buffer, buffer + lineAt, held);
  }
}

const std::uintptr_t& StackTop() {
  static const std::uintptr_t top =
      EndOfMappingHolding(reinterpret_cast<std::uintptr_t>(__libc_stack_end));
  return top;
}

// The lowest address the stack may grow to: the top of its mapping less
// its limit, which is read again each time, since a limit may be lowered.
// Without /proc, the top is taken to lie no further above where the start-
// up code found the stack than half the limit: the kernel lets arguments
// and environment take a quarter of it.
std::uintptr_t StackFloor() {
  const std::uintptr_t top = StackTop();
  rlimit limit{};
  if (::getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 0;
  const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(__libc_stack_end);
  const std::uintptr_t highest = top != 0 ? top : start + limit.rlim_cur / 2;
  return highest > limit.rlim_cur ? highest - limit.rlim_cur : 0;
}

}  // namespace

void LocateStack() { static_cast<void>(StackTop()); }

std::size_t StackRoomBelow(const void* frame) {
  const auto here = reinterpret_cast<std::uintptr_t>(frame);
  const std::uintptr_t floor = StackFloor();
  return here > floor ? here - floor : 0;
}

std::size_t DeadStackWipeRoom(const void* frame) {
  const std::size_t room = StackRoomBelow(frame);
  if (room <= kDeadStackWipeMargin) return 0;
  return std::min(kDeadStackWipeBytes, room - kDeadStackWipeMargin);
}

[[gnu::noinline]] void WipeDeadStack() {
  std::size_t size = DeadStackWipeRoom(__builtin_frame_address(0));
  if (size == 0) return;
  auto* area = static_cast<unsigned char*>(alloca(size));
  // explicit_bzero is never dropped as a store to memory that is not read
  // again; the empty asm that takes the area's address says so once more.
  ::explicit_bzero(area, size);
  asm volatile("" : : "r"(area) : "memory");
}

}  // namespace sm2
