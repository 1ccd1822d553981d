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
  // Three length bytes are the most written below, so a larger size would lose its top bits.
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
  // The low byte of the length ends every form: 0x7f gives 7f alone, 0x80 gives 81 80, 0x1234
  // gives 82 12 34.
  out.push_back(static_cast<std::uint8_t>(n));
  Append(out, content);
  return out;
}

Bytes UnsignedInteger(ByteSpan bigEndian) {
  std::size_t skip = 0;
  while (skip + 1 < bigEndian.size() && bigEndian[skip] == 0) ++skip;
  Bytes content;
  // The skip stops at the last byte, so 00 00 becomes 02 01 00, while 00 80 loses its zero and
  // gets it back here as 02 02 00 80.
  if (bigEndian[skip] >= 0x80) content.push_back(0x00);
  Append(content, bigEndian.subspan(skip));
  return Tlv(0x02, content);
}

Bytes Element(const char* headerHex, std::size_t size) {
  // Its own hex reader: the fuzz targets link this file without the rest
  // of the support code.
  Bytes out;
  // First digit of a pair still waiting for its second, or -1 between pairs.
  int high = -1;
  for (const char* c = headerHex; *c != '\0'; ++c) {
    if (*c == ' ') continue;
    int digit = *c <= '9' ? *c - '0' : (*c | 0x20) - 'a' + 10;
    if (digit < 0 || digit > 15) throw std::invalid_argument("Element: not a hex digit");
    if (high < 0) {
      high = digit;
    } else {
      out.push_back(static_cast<std::uint8_t>(high << 4 | digit));
      high = -1;
    }
  }
  if (high >= 0) throw std::invalid_argument("Element: an odd number of hex digits");
  // The header's length is not compared with `size`, so the two may disagree.
  out.resize(out.size() + size, 0x5a);
  return out;
}

}  // namespace sm2::testing
