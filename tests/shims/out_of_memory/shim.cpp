// SPDX-License-Identifier: MIT
// A heap that runs dry at a chosen moment of a run, preloaded into it: from
// then on every allocation fails, those of libcrypto and of operator new
// included (both take their memory from malloc). The moment is one the
// program shows from outside, so that each step of the run can be made to
// start without memory:
//
//   SM2_FAIL_ALLOCATIONS  setup: once the process has set up its secure
//                           heap, the last act of its setup
//                         directory: at the first opendir, the first look
//                           into the working directory
//                         N (a number): once N lines are written to
//                           standard error
//                         anything else, or unset: never
//
// The secure heap is made with mmap at setup and is not touched: what
// comes from it still comes. Each wrapper calls glibc's own allocator
// through its __libc_ names, which allocate nothing to be found.
#include <dirent.h>
#include <dlfcn.h>
#include <openssl/crypto.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
}

#include "support/real_function.h"

namespace {

bool failing = false;
long linesWritten = 0;

bool FailsAt(const char* moment) {
  const char* when = std::getenv("SM2_FAIL_ALLOCATIONS");
  return when != nullptr && std::strcmp(when, moment) == 0;
}

void CountLine() {
  ++linesWritten;
  const char* when = std::getenv("SM2_FAIL_ALLOCATIONS");
  if (when == nullptr || *when < '0' || *when > '9') return;
  if (std::strtol(when, nullptr, 10) == linesWritten) failing = true;
}

void* Refused() {
  errno = ENOMEM;
  return nullptr;
}

using sm2::testing::Real;

// Looked up as the shim is loaded: dlsym allocates, and may not once the
// heap has run dry.
decltype(CRYPTO_secure_malloc_init)* realSecureMallocInit;
decltype(opendir)* realOpendir;
decltype(write)* realWrite;
decltype(writev)* realWritev;

__attribute__((constructor)) void FindTheRealFunctions() {
  realSecureMallocInit = Real<decltype(CRYPTO_secure_malloc_init)>("CRYPTO_secure_malloc_init");
  realOpendir = Real<decltype(opendir)>("opendir");
  realWrite = Real<decltype(write)>("write");
  realWritev = Real<decltype(writev)>("writev");
}

}  // namespace

extern "C" {

void* malloc(std::size_t size) { return failing ? Refused() : __libc_malloc(size); }
void* calloc(std::size_t count, std::size_t size) {
  return failing ? Refused() : __libc_calloc(count, size);
}
void* realloc(void* p, std::size_t size) { return failing ? Refused() : __libc_realloc(p, size); }
void* aligned_alloc(std::size_t alignment, std::size_t size) {
  return failing ? Refused() : __libc_memalign(alignment, size);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
  if (failing) return ENOMEM;
  void* p = __libc_memalign(alignment, size);
  if (p == nullptr) return ENOMEM;
  *out = p;
  return 0;
}

int CRYPTO_secure_malloc_init(std::size_t size, std::size_t minsize) {
  int made = realSecureMallocInit(size, minsize);
  if (FailsAt("setup")) failing = true;
  return made;
}

DIR* opendir(const char* name) {
  if (FailsAt("directory")) failing = true;
  return realOpendir(name);
}

ssize_t write(int fd, const void* data, std::size_t size) {
  ssize_t written = realWrite(fd, data, size);
  if (fd == STDERR_FILENO && written > 0) CountLine();
  return written;
}

ssize_t writev(int fd, const iovec* parts, int count) {
  ssize_t written = realWritev(fd, parts, count);
  if (fd == STDERR_FILENO && written > 0) CountLine();
  return written;
}

}  // extern "C"
