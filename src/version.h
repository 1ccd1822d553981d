// SPDX-License-Identifier: MIT
// The answer to --version: what of the platform a run checks.
#pragma once

#include <string>

namespace sm2 {

// The program's version, the libcrypto it runs on, the providers of the
// methods it fetches from libcrypto, one line for each primitive the run
// takes from its platform, and the copyright and licence lines. Touches no file: libcrypto reads no
// configuration, and its default provider is built in.
std::string VersionText();

}  // namespace sm2
