// SPDX-License-Identifier: MIT
// Hand-made DER for test inputs: just enough of an encoder to build key
// files and records byte by byte, independent of the code under test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "base/bytes.h"

namespace sm2::testing {

// The parts one after the other.
Bytes Join(std::initializer_list<ByteSpan> parts);

// A DER element with a minimal definite length (content below 16 MiB).
Bytes Tlv(std::uint8_t tag, ByteSpan content);

// The INTEGER element of an unsigned big-endian number: its leading zero
// bytes dropped, a 00 put in front of a top bit that is set.
Bytes UnsignedInteger(ByteSpan bigEndian);

// An element whose header is written out by hand in hex, with `size` bytes
// of content (0x5a): a header the encoder above would not write.
Bytes Element(const char* headerHex, std::size_t size = 0);

}  // namespace sm2::testing
