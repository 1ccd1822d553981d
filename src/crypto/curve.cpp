// SPDX-License-Identifier: MIT
#include "crypto/curve.h"

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/obj_mac.h>
#include <openssl/rand.h>

#include <cstring>
#include <new>

#include "base/ct.h"
#include "base/ossl.h"
#include "crypto/random.h"

namespace sm2::crypto {
namespace {

// The group and its parameters, made once: building a named group costs
// more than a scalar multiplication. Every libcrypto this program runs on
// knows the curve, so a failure here is a failed allocation; thrown, it
// ends the step like any other and leaves the static unset.
//
// Empties libcrypto's error queue after a call failed. libcrypto reports a
// failed allocation deep inside a call like any other failure; only the
// queue tells them apart, and a failed allocation must end the step as
// one, not pass for a wrong point or a failed multiplication. So must a
// failure of its random generator, as the random source's.
void ThrowIfOutOfMemory() {
  bool outOfMemory = false;
  unsigned long randomError = 0;
  while (unsigned long error = ERR_get_error()) {
    outOfMemory |= ERR_GET_REASON(error) == ERR_R_MALLOC_FAILURE;
    if (randomError == 0 && IsLibcryptoRandomError(error)) randomError = error;
  }
  if (outOfMemory) throw std::bad_alloc();
  if (randomError != 0) throw LibcryptoRandomFailure(randomError);
}

// libcrypto blinds each multiplication with values of its private DRBG,
// which it makes, and seeds from the kernel, on first use; made then, a
// failed allocation or seeding in it would come out as a failed
// multiplication. It is made here with the group, where a failure is
// reported as what it is: a failed allocation, or a failed draw from the
// random source.
struct Group {
  EcGroupPtr group;
  FieldBytes order{};
  FieldBytes prime{};

  Group() : group(EC_GROUP_new_by_curve_name(NID_sm2)) {
    BignumPtr p(BN_new());
    if (group == nullptr || p == nullptr ||
        EC_GROUP_get_curve(group.get(), p.get(), nullptr, nullptr, nullptr) != 1 ||
        BN_bn2binpad(p.get(), prime.data(), kFieldBytes) != kFieldBytes ||
        BN_bn2binpad(EC_GROUP_get0_order(group.get()), order.data(), kFieldBytes) != kFieldBytes) {
      throw std::bad_alloc();
    }
    if (RAND_get0_private(nullptr) == nullptr) {
      ThrowIfOutOfMemory();
      throw std::bad_alloc();
    }
  }
};

const Group& TheGroup() {
  static const Group group;
  return group;
}

Error ArithmeticError() { return Error("sm2: elliptic curve arithmetic failed"); }

// A libcrypto object that cannot be made is a failed allocation: thrown,
// it ends the step with its out-of-memory line.
template <typename Handle>
Handle Made(Handle handle) {
  if (handle == nullptr) throw std::bad_alloc();
  return handle;
}

// The limbs in the secure heap, like the scalar's bytes.
SecretBignumPtr ScalarToBignum(const Scalar& k) {
  ct::LentToLibcrypto lent(*k);
  SecretBignumPtr bn = Made(SecretBignumPtr(BN_secure_new()));
  if (BN_bin2bn(k->data(), static_cast<int>(k->size()), bn.get()) == nullptr) {
    throw std::bad_alloc();
  }
  BN_set_flags(bn.get(), BN_FLG_CONSTTIME);
  return bn;
}

// Null when the point is not on the curve.
EcPointPtr ToEcPoint(const Point& point, BN_CTX* ctx) {
  const EC_GROUP* group = TheGroup().group.get();
  EcPointPtr p = Made(EcPointPtr(EC_POINT_new(group)));
  PointOctets octets = ToOctets(point);
  if (EC_POINT_oct2point(group, p.get(), octets.data(), octets.size(), ctx) != 1) {
    ThrowIfOutOfMemory();
    return nullptr;
  }
  return p;
}

// The coordinates of 65 uncompressed point octets; the marker byte is
// not looked at.
void SplitOctets(const std::uint8_t* octets, Point& out) {
  std::memcpy(out.x.data(), octets + 1, kFieldBytes);
  std::memcpy(out.y.data(), octets + 1 + kFieldBytes, kFieldBytes);
}

bool BelowPrime(const Point& point) {
  return LessThan(point.x, Prime()) && LessThan(point.y, Prime());
}

// The curve equation, checked by libcrypto when it takes the point in.
bool SatisfiesEquation(const Point& point) {
  BnCtxPtr ctx = Made(BnCtxPtr(BN_CTX_new()));
  return ToEcPoint(point, ctx.get()) != nullptr;
}

// The octets may be a shared secret point: they are wiped on every path.
bool FromEcPoint(const EC_POINT* p, Point& out, BN_CTX* ctx) {
  Secret<PointOctets> octets;
  std::size_t n = EC_POINT_point2oct(TheGroup().group.get(), p, POINT_CONVERSION_UNCOMPRESSED,
                                     octets->data(), octets->size(), ctx);
  if (n != octets->size()) return false;
  SplitOctets(octets->data(), out);
  return true;
}

// k·base, or k·G when base is null.
bool MultiplyInto(const EC_POINT* base, const Scalar& k, Point& out) {
  const EC_GROUP* group = TheGroup().group.get();
  BnCtxPtr ctx = Made(BnCtxPtr(BN_CTX_secure_new()));
  SecretBignumPtr scalar = ScalarToBignum(k);
  EcPointPtr product = Made(EcPointPtr(EC_POINT_new(group)));
  int ok = base == nullptr
               ? EC_POINT_mul(group, product.get(), scalar.get(), nullptr, nullptr, ctx.get())
               : EC_POINT_mul(group, product.get(), nullptr, base, scalar.get(), ctx.get());
  if (ok == 1 && FromEcPoint(product.get(), out, ctx.get())) return true;
  ThrowIfOutOfMemory();
  return false;
}

}  // namespace

const FieldBytes& Order() { return TheGroup().order; }
const FieldBytes& Prime() { return TheGroup().prime; }

PointOctets ToOctets(const Point& point) {
  PointOctets octets{};
  octets[0] = 0x04;
  std::memcpy(octets.data() + 1, point.x.data(), kFieldBytes);
  std::memcpy(octets.data() + 1 + kFieldBytes, point.y.data(), kFieldBytes);
  return octets;
}

bool IsOnCurve(const Point& point) { return BelowPrime(point) && SatisfiesEquation(point); }

Result<Point> FromOctets(ByteSpan octets) {
  if (octets.size() != kPointOctetsSize) {
    return Error("point is " + std::to_string(octets.size()) + " bytes long, not 65");
  }
  if (octets[0] != 0x04) return Error("point is not in uncompressed form");
  Point point{};
  SplitOctets(octets.data(), point);
  if (!BelowPrime(point)) return Error("coordinate is not below the field prime");
  if (!SatisfiesEquation(point)) return Error("point is not on the curve");
  return point;
}

Result<Point> MultiplyBase(const Scalar& k) {
  Point out{};
  if (!MultiplyInto(nullptr, k, out)) return ArithmeticError();
  return out;
}

Result<Secret<Point>> Multiply(const Point& point, const Scalar& k) {
  BnCtxPtr ctx = Made(BnCtxPtr(BN_CTX_new()));
  EcPointPtr base = ToEcPoint(point, ctx.get());
  Secret<Point> out;
  if (base == nullptr || !MultiplyInto(base.get(), k, *out)) return ArithmeticError();
  ct::Classify(ct::BytesOf(*out));
  return out;
}

bool LessThan(ByteSpan a, ByteSpan b) {
  // Subtract b from a, byte by byte from the least significant end; a
  // final borrow means a < b.
  unsigned borrow = 0;
  for (std::size_t i = a.size(); i-- > 0;) {
    unsigned difference = unsigned{a[i]} - unsigned{b[i]} - borrow;
    borrow = (difference >> 8) & 1;
  }
  return borrow == 1;
}

bool IsZero(ByteSpan bytes) {
  std::uint8_t any = 0;
  for (std::uint8_t b : bytes) any |= b;
  return any == 0;
}

Result<Scalar> DrawScalar(const RandomSource& random, const FieldBytes& bound) {
  for (;;) {
    Scalar k;
    RETURN_IF_ERROR(random(*k));
    // A rejected draw is thrown away, so that there was one says nothing
    // of the scalar kept.
    bool nonZero = !IsZero(*k);
    bool below = LessThan(*k, bound);
    if (ct::Declassified(nonZero & below)) return k;
  }
}

}  // namespace sm2::crypto
