// SPDX-License-Identifier: MIT
#include "support/der_builder.h"

#include <stdexcept>

namespace sm2::testing {

Bytes Join(std::initializer_list<ByteSpan> parts) {
  Bytes out;
  for (ByteSpan part : parts) Append(out, part);
  return out;
}

Bytes Tlv(std::uint8_t tag, ByteSpan content) {
  Bytes out{tag};
  std::size_t n = content.size();
  if (n >= 0x1000000) throw std::invalid_argument("Tlv: content of 16 MiB or more");
  if (n >= 0x10000) {
    out.push_back(0x83);
    out.push_back(static_cast<std::uint8_t>(n >> 16));
    out.push_back(static_cast<std::uint8_t>(n >> 8));
  } else if (n >= 0x100) {
    out.push_back(0x82);
    out.push_back(static_cast<std::uint8_t>(n >> 8));
  } else if (n >= 0x80) {
    out.push_back(0x81);
  }
  out.push_back(static_cast<std::uint8_t>(n));
  Append(out, content);
  return out;
}

Bytes UnsignedInteger(ByteSpan bigEndian) {
  std::size_t skip = 0;
  while (skip + 1 < bigEndian.size() && bigEndian[skip] == 0) ++skip;
  Bytes content;
  if (bigEndian[skip] >= 0x80) content.push_back(0x00);
  Append(content, bigEndian.subspan(skip));
  return Tlv(0x02, content);
}

}  // namespace sm2::testing
