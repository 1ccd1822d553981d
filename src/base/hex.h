// SPDX-License-Identifier: MIT
// Lower-case hexadecimal text of bytes.
#pragma once

#include <string>

#include "base/bytes.h"

namespace sm2 {

// Turns each byte into two digits, high nibble first, after whatever the string already holds; Hex
// runs the same loop on an empty one.
inline void AppendHex(std::string& out, ByteSpan bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (std::uint8_t b : bytes) {
    // 0x3c gives '3' here, then 'c'.
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0f]);
  }
}

inline std::string Hex(ByteSpan bytes) {
  std::string out;
  // The exact final length, so no append reallocates.
  out.reserve(bytes.size() * 2);
  AppendHex(out, bytes);
  return out;
}

}  // namespace sm2
