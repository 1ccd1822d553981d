// The two PEM key files: PKCS#8 around an ECPrivateKey, and a
// SubjectPublicKeyInfo, both with id-ecPublicKey and the SM2 curve.
#pragma once

#include "base/bytes.h"
#include "base/random.h"
#include "base/result.h"
#include "base/secret.h"
#include "keyfile/keys.h"

namespace sm2 {

// d drawn with 1 <= d <= n - 2, and d·G.
Result<PrivateKey> GenerateKey(const RandomSource& random);

// The text of a private key file; d is stored in its minimal length.
Result<SecretBytes> EncodePrivateKeyFile(const PrivateKey& key);
// The text of a public key file, always 178 bytes.
Result<Bytes> EncodePublicKeyFile(const PublicKey& key);

// Reads d from the first PEM block, whatever its label, and computes the
// public point from it; a point stored in the file is never used.
Result<PrivateKey> DecodePrivateKeyFile(ByteSpan pem);
// Reads the point of the first PEM block, which must be "PUBLIC KEY".
Result<PublicKey> DecodePublicKeyFile(ByteSpan pem);

}  // namespace sm2
