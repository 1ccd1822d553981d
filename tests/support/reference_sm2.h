// SPDX-License-Identifier: MIT
// An SM2 encryption built straight on libcrypto's primitives (its EC
// arithmetic, SM3, X9.63 KDF) and libcrypto's own SM2 cipher, none of it
// shared with the code under test: the tests' independent source for key
// streams, shared points and records.
#pragma once

#include <openssl/evp.h>

#include <memory>
#include <optional>

#include "base/bytes.h"

namespace sm2::testing::reference {

// A point as two 32-byte big-endian coordinates.
struct Point {
  Bytes x, y;
};
// The uncompressed point octets: 04 || x || y.
Bytes Octets(const Point& point);

// The record's four fields, coordinates as 32-byte fields.
struct Parts {
  Bytes x1, y1, c3, c2;
};

// SM3(Z || 1) || SM3(Z || 2) || ... cut to `size` bytes, the counter
// 32-bit big-endian: the X9.63 KDF with SM3, built on the hash alone.
Bytes Kdf(ByteSpan z, std::size_t size);
Bytes Sm3(ByteSpan data);

// k·G and k·P for a 32-byte k.
Point MultiplyBase(ByteSpan k);
Point Multiply(const Point& point, ByteSpan k);
// The point with this x whose y is even, if x is the x of any point.
std::optional<Point> PointWithX(ByteSpan x);

// The DER record of the parts (minimal INTEGERs, definite lengths).
Bytes Record(const Parts& parts);
// The parts of a well-formed record; nothing when it is not one.
std::optional<Parts> Split(ByteSpan record);
// The parts of sealing `message` with C1 = c1 and the shared point
// (x2, y2) = shared.
Parts Seal(const Point& c1, const Point& shared, ByteSpan message);
// The record of sealing with k: C1 = k·G, (x2, y2) = k·P.
Bytes SealWithK(const Point& publicPoint, ByteSpan k, ByteSpan message);

// x2 or y2 below 2^248: a record that libgcrypt 1.10 hashes wrongly.
bool HasShortSharedCoordinate(const Point& shared);

// libcrypto's SM2 cipher, over keys built from d or from the point.
struct PkeyDeleter {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyDeleter>;
PkeyPtr PrivatePkey(ByteSpan d);
PkeyPtr PublicPkey(const Point& point);
std::optional<Bytes> EvpDecrypt(EVP_PKEY* key, ByteSpan record);
Bytes EvpEncrypt(EVP_PKEY* key, ByteSpan message);

}  // namespace sm2::testing::reference
