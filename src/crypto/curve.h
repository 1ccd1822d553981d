// SPDX-License-Identifier: MIT
// The SM2 curve of GB/T 32918.5 (OID 1.2.156.10197.1.301) over libcrypto's
// EC arithmetic. Points travel as fixed-width affine coordinates; scalars
// as 32 big-endian bytes.
#pragma once

#include <array>
#include <cstdint>

#include "base/bytes.h"
#include "base/result.h"
#include "base/secret.h"
#include "crypto/random.h"

namespace sm2::crypto {

constexpr std::size_t kFieldBytes = 32;
constexpr std::size_t kPointOctetsSize = 1 + 2 * kFieldBytes;

using FieldBytes = std::array<std::uint8_t, kFieldBytes>;
using PointOctets = std::array<std::uint8_t, kPointOctetsSize>;

// A 256-bit secret scalar, big-endian.
using Scalar = Secret<FieldBytes>;

// An affine point, each coordinate 32 bytes big-endian.
struct Point {
  FieldBytes x;
  FieldBytes y;
};

// The order n of the base point, big-endian.
const FieldBytes& Order();
// The field prime p, big-endian.
const FieldBytes& Prime();

// 0x04 || x || y.
PointOctets ToOctets(const Point& point);

// Where libcrypto cannot allocate, the functions below throw
// std::bad_alloc, so that the step ends with its out-of-memory line; every
// other failure of libcrypto is an error or a false.

// Checks x < p, y < p and the curve equation.
bool IsOnCurve(const Point& point);

// Uncompressed point octets: exactly 65 bytes, 0x04 first, a point of the
// curve. The error text names which check failed.
Result<Point> FromOctets(ByteSpan octets);

// k·G. Fails only when libcrypto does.
Result<Point> MultiplyBase(const Scalar& k);
// k·P for a point of the curve. The result is a secret wherever P is a
// peer's key, so it comes back in a wiping holder.
Result<Secret<Point>> Multiply(const Point& point, const Scalar& k);

// True when a < b, both big-endian of one width, in time that does not
// depend on their values.
bool LessThan(ByteSpan a, ByteSpan b);
bool IsZero(ByteSpan bytes);

// A scalar drawn by rejection: 32 bytes of the source read as a big-endian
// number, drawn again until 1 <= k < bound.
Result<Scalar> DrawScalar(const RandomSource& random, const FieldBytes& bound);

}  // namespace sm2::crypto
