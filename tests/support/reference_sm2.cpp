// SPDX-License-Identifier: MIT
#include "support/reference_sm2.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>
#include <openssl/param_build.h>

#include <stdexcept>

#include "base/ossl.h"
#include "support/der_builder.h"

namespace sm2::testing::reference {
namespace {

using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX_free>>;
using ParamBldPtr = std::unique_ptr<OSSL_PARAM_BLD, Deleter<OSSL_PARAM_BLD_free>>;
using ParamsPtr = std::unique_ptr<OSSL_PARAM, Deleter<OSSL_PARAM_free>>;

// For steps that must succeed if the reference is to mean anything: a failure throws. Where a
// refusal is a possible answer, as in PointWithX, Split and EvpDecrypt, the functions return
// nothing instead.
void Require(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("libcrypto: ") + what);
}

// The static keeps ownership; callers get a borrowed pointer and must not free it.
const EC_GROUP* Group() {
  static EcGroupPtr group(EC_GROUP_new_by_curve_name(NID_sm2));
  Require(group != nullptr, "no SM2 group");
  return group.get();
}

BignumPtr ToBn(ByteSpan bigEndian) {
  BignumPtr bn(BN_bin2bn(bigEndian.data(), static_cast<int>(bigEndian.size()), nullptr));
  Require(bn != nullptr, "BN_bin2bn");
  return bn;
}

// BN_bn2binpad fills with zeros on the left and fails if the number needs more than 32 bytes, so a
// field has exactly 32 bytes or the call throws.
Bytes Field(const BIGNUM* bn) {
  Bytes out(32);
  Require(BN_bn2binpad(bn, out.data(), 32) == 32, "BN_bn2binpad");
  return out;
}

// The point at infinity has no affine coordinates, so it throws here; a scalar that is a multiple
// of the group order ends this way.
Point FromEcPoint(const EC_POINT* p, BN_CTX* ctx) {
  BignumPtr x(BN_new()), y(BN_new());
  Require(EC_POINT_get_affine_coordinates(Group(), p, x.get(), y.get(), ctx) == 1,
          "affine coordinates");
  return {Field(x.get()), Field(y.get())};
}

EcPointPtr ToEcPoint(const Point& point, BN_CTX* ctx) {
  EcPointPtr p(EC_POINT_new(Group()));
  BignumPtr x = ToBn(point.x), y = ToBn(point.y);
  // libcrypto checks the curve equation when it sets the coordinates, so a pair that is not on the
  // curve throws.
  Require(EC_POINT_set_affine_coordinates(Group(), p.get(), x.get(), y.get(), ctx) == 1,
          "not a point");
  return p;
}

Point Mul(const Point* base, ByteSpan k) {
  BnCtxPtr ctx(BN_CTX_new());
  EcPointPtr product(EC_POINT_new(Group()));
  BignumPtr scalar = ToBn(k);
  // EC_POINT_mul computes n·G + m·Q and leaves out a term whose arguments are null: the first form
  // gives k·G, the second k·P. The temporary from ToEcPoint lives to the end of the full
  // expression, so its raw pointer is valid during the call.
  int ok = base == nullptr
               ? EC_POINT_mul(Group(), product.get(), scalar.get(), nullptr, nullptr, ctx.get())
               : EC_POINT_mul(Group(), product.get(), nullptr, ToEcPoint(*base, ctx.get()).get(),
                              scalar.get(), ctx.get());
  Require(ok == 1, "EC_POINT_mul");
  return FromEcPoint(product.get(), ctx.get());
}

// One element's content; advances `in`.
std::optional<ByteSpan> Next(ByteSpan& in, std::uint8_t tag) {
  if (in.size() < 2 || in[0] != tag) return std::nullopt;
  std::size_t length = in[1], header = 2;
  // Long form: the low seven bits count the length bytes that follow. For 30 82 04 6c, count is 2,
  // length is 0x046c = 1132 and header becomes 4, 1136 bytes in all.
  if (length >= 0x80) {
    std::size_t count = length & 0x7f;
    // A count of 0 is the indefinite form, which DER does not have. At most three bytes keep the
    // length below 2^24.
    if (count == 0 || count > 3 || in.size() < 2 + count) return std::nullopt;
    length = 0;
    for (std::size_t i = 0; i < count; ++i) length = length << 8 | in[2 + i];
    header += count;
  }
  // The checks above ensure that `in` holds at least the header, so the subtraction cannot wrap
  // around.
  if (in.size() - header < length) return std::nullopt;
  // A view into the caller's buffer, not a copy. `in` moves on only after success, so a failed
  // call leaves it where it was.
  ByteSpan content = in.subspan(header, length);
  in = in.subspan(header + length);
  return content;
}

std::optional<Bytes> CoordinateField(ByteSpan content) {
  // An INTEGER with its top bit set is negative, which no coordinate can be.
  if (content.empty() || content[0] >= 0x80) return std::nullopt;
  // A coordinate of 32 bytes with its top bit set is stored as 33, with a zero in front; that zero
  // is dropped. A shorter one is filled up again below, so 31 bytes get one zero.
  if (content.size() > 32 && content[0] == 0) content = content.subspan(1);
  if (content.size() > 32) return std::nullopt;
  Bytes field(32 - content.size(), 0);
  Append(field, content);
  return field;
}

}  // namespace

Bytes Octets(const Point& point) {
  Bytes out{0x04};
  Append(out, point.x);
  Append(out, point.y);
  return out;
}

Bytes Kdf(ByteSpan z, std::size_t size) {
  // Built from the hash alone, block by block, so that it shares no code
  // with a library KDF that the code under test may use.
  Bytes out;
  // The counter starts at 1 and each round adds 32 bytes. A size of 40 takes two rounds, 64 bytes
  // cut to 40; a size of 0 takes none and gives an empty stream.
  for (std::uint32_t counter = 1; out.size() < size; ++counter) {
    Bytes block = ToBytes(z);
    // Most significant byte first: counter 1 is appended as 00 00 00 01.
    for (int shift = 24; shift >= 0; shift -= 8) {
      block.push_back(static_cast<std::uint8_t>(counter >> shift));
    }
    Append(out, Sm3(block));
  }
  out.resize(size);
  return out;
}

Bytes Sm3(ByteSpan data) {
  Bytes out(32);
  unsigned size = 0;
  Require(EVP_Digest(data.data(), data.size(), out.data(), &size, EVP_sm3(), nullptr) == 1 &&
              size == 32,
          "SM3");
  return out;
}

Point MultiplyBase(ByteSpan k) { return Mul(nullptr, k); }
Point Multiply(const Point& point, ByteSpan k) { return Mul(&point, k); }

std::optional<Point> PointWithX(ByteSpan x) {
  BnCtxPtr ctx(BN_CTX_new());
  EcPointPtr p(EC_POINT_new(Group()));
  BignumPtr bx = ToBn(x);
  // The 0 asks for the even y. The call fails when no point has this x, which is a normal answer
  // here and not an error.
  if (EC_POINT_set_compressed_coordinates(Group(), p.get(), bx.get(), 0, ctx.get()) != 1)
    return std::nullopt;
  return FromEcPoint(p.get(), ctx.get());
}

Bytes Record(const Parts& parts) {
  return Tlv(0x30, Join({UnsignedInteger(parts.x1), UnsignedInteger(parts.y1), Tlv(0x04, parts.c3),
                         Tlv(0x04, parts.c2)}));
}

std::optional<Parts> Split(ByteSpan record) {
  auto sequence = Next(record, 0x30);
  if (!sequence) return std::nullopt;
  ByteSpan in = *sequence;
  // The declarators are evaluated from left to right, each advancing `in` past its element, so
  // their order is the order of the record's fields.
  auto x = Next(in, 0x02), y = Next(in, 0x02), c3 = Next(in, 0x04), c2 = Next(in, 0x04);
  // `in` must be used up: a fifth element inside the sequence makes the record malformed.
  if (!x || !y || !c3 || !c2 || !in.empty()) return std::nullopt;
  auto x1 = CoordinateField(*x), y1 = CoordinateField(*y);
  if (!x1 || !y1) return std::nullopt;
  return Parts{*x1, *y1, ToBytes(*c3), ToBytes(*c2)};
}

// The key stream comes from x2 || y2, while C3 hashes x2 || message || y2, with the message
// between the coordinates. Taking both points as arguments lets a caller seal without knowing any
// k.
Parts Seal(const Point& c1, const Point& shared, ByteSpan message) {
  Bytes z = shared.x;
  Append(z, shared.y);
  Bytes t = Kdf(z, message.size());
  Bytes c2(message.size());
  for (std::size_t i = 0; i < message.size(); ++i) c2[i] = message[i] ^ t[i];
  Bytes hashed = shared.x;
  Append(hashed, message);
  Append(hashed, shared.y);
  return {c1.x, c1.y, Sm3(hashed), c2};
}

Bytes SealWithK(const Point& publicPoint, ByteSpan k, ByteSpan message) {
  // The same k goes into both products. The holder of d reaches the same shared point, since
  // d·(k·G) = k·(d·G) = k·P.
  return Record(Seal(MultiplyBase(k), Multiply(publicPoint, k), message));
}

bool HasShortSharedCoordinate(const Point& shared) { return shared.x[0] == 0 || shared.y[0] == 0; }

namespace {

// An SM2 key of libcrypto's from its point, and d when there is one.
PkeyPtr Pkey(const Point& point, const BIGNUM* d) {
  // The builder keeps pointers to the pushed data and copies it only in OSSL_PARAM_BLD_to_param,
  // so `pub` and `d` must outlive that call.
  ParamBldPtr build(OSSL_PARAM_BLD_new());
  Bytes pub = Octets(point);
  Require(
      build != nullptr &&
          OSSL_PARAM_BLD_push_utf8_string(build.get(), OSSL_PKEY_PARAM_GROUP_NAME, "SM2", 0) == 1 &&
          OSSL_PARAM_BLD_push_octet_string(build.get(), OSSL_PKEY_PARAM_PUB_KEY, pub.data(),
                                           pub.size()) == 1 &&
          (d == nullptr || OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_PRIV_KEY, d) == 1),
      "key parameters");
  ParamsPtr params(OSSL_PARAM_BLD_to_param(build.get()));
  PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "SM2", nullptr));
  EVP_PKEY* key = nullptr;
  // The selection has to fit the parameters: EVP_PKEY_KEYPAIR takes in the private value as well,
  // EVP_PKEY_PUBLIC_KEY just the point.
  Require(
      params != nullptr && ctx != nullptr && EVP_PKEY_fromdata_init(ctx.get()) == 1 &&
          EVP_PKEY_fromdata(ctx.get(), &key, d == nullptr ? EVP_PKEY_PUBLIC_KEY : EVP_PKEY_KEYPAIR,
                            params.get()) == 1,
      "SM2 key");
  return PkeyPtr(key);
}

}  // namespace

// The public point is computed from d. The temporary BIGNUM lives until Pkey returns, by which
// time the key has its own copy.
PkeyPtr PrivatePkey(ByteSpan d) { return Pkey(MultiplyBase(d), ToBn(d).get()); }
PkeyPtr PublicPkey(const Point& point) { return Pkey(point, nullptr); }

std::optional<Bytes> EvpDecrypt(EVP_PKEY* key, ByteSpan record) {
  PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
  std::size_t size = 0;
  // With a null output buffer the call only reports how large the buffer must be; nothing is
  // decrypted yet.
  if (ctx == nullptr || EVP_PKEY_decrypt_init(ctx.get()) != 1 ||
      EVP_PKEY_decrypt(ctx.get(), nullptr, &size, record.data(), record.size()) != 1) {
    return std::nullopt;
  }
  Bytes out(size);
  if (EVP_PKEY_decrypt(ctx.get(), out.data(), &size, record.data(), record.size()) != 1)
    return std::nullopt;
  // The reported size is an upper bound; the second call sets `size` to the bytes really written.
  out.resize(size);
  return out;
}

Bytes EvpEncrypt(EVP_PKEY* key, ByteSpan message) {
  PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
  std::size_t size = 0;
  Require(ctx != nullptr && EVP_PKEY_encrypt_init(ctx.get()) == 1 &&
              EVP_PKEY_encrypt(ctx.get(), nullptr, &size, message.data(), message.size()) == 1,
          "SM2 encrypt size");
  Bytes out(size);
  Require(EVP_PKEY_encrypt(ctx.get(), out.data(), &size, message.data(), message.size()) == 1,
          "SM2 encrypt");
  // The length of a record varies with its coordinates, whose INTEGERs take 33 bytes with the top
  // bit set and fewer with leading zeros, so the buffer is cut to what was written.
  out.resize(size);
  return out;
}

}  // namespace sm2::testing::reference
