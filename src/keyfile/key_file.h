// SPDX-License-Identifier: MIT
// The two PEM key files: PKCS#8 around an ECPrivateKey, and a
// SubjectPublicKeyInfo, both with id-ecPublicKey and the SM2 curve.
#pragma once

#include "base/bytes.h"
#include "base/result.h"
#include "base/secret.h"
#include "crypto/keys.h"
#include "crypto/random.h"

namespace sm2::keyfile {

// d drawn with 1 <= d <= n - 2, and d·G.
Result<crypto::KeyPair> GenerateKey(const crypto::RandomSource& random);

// The text of a private key file, d and its point; d is stored in its
// minimal length.
Result<SecretBytes> EncodePrivateKeyFile(const crypto::KeyPair& key);
// The text of a public key file, always 178 bytes.
Result<Bytes> EncodePublicKeyFile(const crypto::PublicKey& key);

// Reads d from the first PEM block, whatever its label. A point stored in
// the file is never used, and none is computed: the key's own point is
// d·G, which nothing that loads a key asks for.
Result<crypto::PrivateKey> DecodePrivateKeyFile(ByteSpan pem);
// Reads the point of the first PEM block, which must be "PUBLIC KEY".
Result<crypto::PublicKey> DecodePublicKeyFile(ByteSpan pem);

}  // namespace sm2::keyfile
