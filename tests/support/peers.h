// SPDX-License-Identifier: MIT
// Two more SM2 implementations as peers, Botan 2 and libgcrypt, behind the
// same small interface: keys as d and point octets, records as DER.
#pragma once

#include <optional>
#include <string>

#include "base/bytes.h"
#include "support/reference_sm2.h"

namespace sm2::testing::peers {

// d (32 bytes) and the point octets (65) of a key as a peer read it.
struct LoadedKey {
  Bytes d;
  Bytes point;
};

// Botan's PKCS#8 and SubjectPublicKeyInfo readers; nothing on refusal.
std::optional<LoadedKey> BotanLoadPrivateKeyFile(std::string_view pem);
std::optional<Bytes> BotanLoadPublicKeyFile(std::string_view pem);

// Key files that Botan writes for d: as an elliptic-curve key on the SM2
// curve (id-ecPublicKey), or as Botan's own SM2 key type.
enum class BotanKeyType { kEcdsaOnSm2Curve, kSm2 };
struct PemPair {
  std::string privateKey, publicKey;
};
PemPair BotanKeyFiles(ByteSpan d, BotanKeyType type);

std::optional<Bytes> BotanOpen(ByteSpan d, ByteSpan record);
Bytes BotanSeal(const reference::Point& publicPoint, ByteSpan message);

// libgcrypt's ciphertext is an S-expression
// (enc-val (flags sm2) (sm2 (a C1) (b C3) (c C2))); these convert it from
// and to the DER record.
std::optional<Bytes> GcryptOpen(ByteSpan d, ByteSpan record);
Bytes GcryptSeal(const reference::Point& publicPoint, ByteSpan message);
std::string GcryptVersion();

}  // namespace sm2::testing::peers
