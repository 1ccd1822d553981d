// SPDX-License-Identifier: MIT
// Byte buffers and views shared by every layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace sm2 {

// An owned, growable run of bytes.
using Bytes = std::vector<std::uint8_t>;

// A read-only view of bytes owned elsewhere.
using ByteSpan = std::span<const std::uint8_t>;

inline ByteSpan AsBytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

inline std::string_view AsText(ByteSpan bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

inline Bytes ToBytes(ByteSpan bytes) { return Bytes(bytes.begin(), bytes.end()); }

// A big-endian number without its leading zero bytes; zero is empty. Its
// time depends on the value: for public numbers only.
inline ByteSpan WithoutLeadingZeros(ByteSpan bigEndian) {
  std::size_t i = 0;
  while (i < bigEndian.size() && bigEndian[i] == 0) ++i;
  return bigEndian.subspan(i);
}

// For plain and for secret buffers alike.
template <typename Allocator>
void Append(std::vector<std::uint8_t, Allocator>& out, ByteSpan bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

}  // namespace sm2
