// The five steps of the self-test, in the order the run calls them, and
// the key loading they share. Each step reports its own failures: as a rule
// a fatal log line that ends the process with exit status 1.
#pragma once

#include "base/result.h"
#include "crypto/keys.h"
#include "crypto/random.h"

namespace sm2::steps {

struct SM2KeyPair {
  crypto::PrivateKey privateKey;
  crypto::PublicKey publicKey;
};

// Loads both key files afresh. Every failure is fatal, so the error of the
// result is never set; callers test it all the same.
Result<SM2KeyPair> GetSM2KeyPair();

// Before step 1: removes the new files that writes of an earlier run left
// beside the five names when that run was killed mid-write.
void RemoveLeftoverFiles();

// Step 1, with the random source for d as a parameter.
void GenerateKeyPairs(const crypto::RandomSource& random);
inline void GenerateKeyPairs() { GenerateKeyPairs(crypto::OsRandom); }

void TestTextEncryptAndDecrypt();
void TestImageEncrypt();
void TestImageDecrypt();
void CheckImage();

}  // namespace sm2::steps
