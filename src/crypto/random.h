// SPDX-License-Identifier: MIT
// Sources of random bytes. Everything that draws randomness takes the
// source as a parameter, so that tests can hand it fixed bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "base/result.h"

namespace sm2::crypto {

// Fills the span completely, or fails with the source's own error.
using RandomSource = std::function<Status(std::span<std::uint8_t>)>;

// The operating system's secure source, getrandom(2).
Status OsRandom(std::span<std::uint8_t> out);
// OsRandom's source, as --version names it.
inline constexpr std::string_view kOsRandomSource = "getrandom(2)";

}  // namespace sm2::crypto
