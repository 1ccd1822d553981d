// SPDX-License-Identifier: MIT
// For the preloaded shims of the suite: the function a shim stands in
// front of, the next definition of `name` after the shim's own.
#pragma once

#include <dlfcn.h>

#include <cstdlib>

namespace sm2::testing {

template <typename Function>
Function* Real(const char* name) {
  void* real = ::dlsym(RTLD_NEXT, name);
  if (real == nullptr) std::abort();
  return reinterpret_cast<Function*>(real);
}

}  // namespace sm2::testing
