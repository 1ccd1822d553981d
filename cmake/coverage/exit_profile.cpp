// SPDX-License-Identifier: MIT
// Linked into every program of the coverage build, whose link maps _exit
// and _Exit to the two functions here (-Wl,--wrap).
//
// A process that ends by either skips the exit handler that writes its
// coverage counters, as the children of death tests do after a fatal line;
// these write them first. And a forked child inherits its parent's profile
// name, the pid of LLVM_PROFILE_FILE's %p already filled in with the
// parent's; it is named again after the child, so that the two do not
// write over each other.
#include <pthread.h>
#include <stdlib.h>
#include <unistd.h>

extern "C" {
int __llvm_profile_write_file(void);
void __llvm_profile_set_filename(const char* name);
[[noreturn]] void __real__exit(int status);
[[noreturn]] void __real__Exit(int status);
}

namespace {

// Appends the decimal digits of `value` at `out`; returns the end.
char* AppendNumber(char* out, const char* end, long value) {
  char digits[24];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count > 0 && out < end) *out++ = digits[--count];
  return out;
}

// Allocates nothing: it runs in a child just forked.
void NameProfileAfterThisProcess() {
  static char name[4096];
  const char* pattern = getenv("LLVM_PROFILE_FILE");
  if (pattern == nullptr) return;
  char* out = name;
  const char* end = name + sizeof name - 1;
  for (const char* p = pattern; *p != '\0' && out < end; ++p) {
    if (p[0] == '%' && p[1] == 'p') {
      out = AppendNumber(out, end, static_cast<long>(getpid()));
      ++p;
    } else {
      *out++ = *p;
    }
  }
  *out = '\0';
  __llvm_profile_set_filename(name);
}

[[maybe_unused]] const int kNamedAfterFork =
    pthread_atfork(nullptr, nullptr, NameProfileAfterThisProcess);

}  // namespace

extern "C" {

[[noreturn]] void __wrap__exit(int status) {
  __llvm_profile_write_file();
  __real__exit(status);
}

[[noreturn]] void __wrap__Exit(int status) {
  __llvm_profile_write_file();
  __real__Exit(status);
}

}  // extern "C"
