// SPDX-License-Identifier: MIT
// The five steps of the self-test, in the order the run calls them, and
// the key loading they share. Each step reports its own failures: as a rule
// a fatal log line that ends the process with exit status 1.
#pragma once

#include <functional>

#include "base/result.h"
#include "base/secret.h"
#include "crypto/keys.h"
#include "crypto/random.h"
#include "keyfile/key_file.h"

namespace sm2::steps {

struct SM2KeyPair {
  crypto::PrivateKey privateKey;
  crypto::PublicKey publicKey;
};

// The known-answer tests, run before step 1: SM3, MD5, the KDF, d·G, and the
// encryption and decryption of a record, each against a published vector
// (steps/known_answers.h), in the order the primitives build on each
// other; the decryption also refuses the record with a bit of C3 or of C2
// changed. Silent when all pass; the first that differs ends the run with
// "self test failed, err: <name> known answer differs".
void RunSelfTests();

// Loads both key files afresh. Every failure is fatal, so the error of the
// result is never set; callers test it all the same.
Result<SM2KeyPair> GetSM2KeyPair();

// Before the leftovers are removed and step 1 writes: one run at a time
// in a directory. Takes an exclusive lock on the working directory,
// waiting for a run that holds it, and holds it to the end of the run, so
// that the new files of a live run are never taken for a dead run's
// leftovers and no run reads a key pair that another is replacing. Where
// the file system refuses locks the run goes on unlocked.
void LockWorkingDirectory();

// Before step 1, under the lock: removes the new files that writes of an
// earlier run left beside the names the run writes when that run was
// killed mid-write.
void RemoveLeftoverFiles();

// The text of the private key file for a key, or an error.
using PrivateKeyEncoder = std::function<Result<SecretBytes>(const crypto::KeyPair&)>;
// The text of the public key file for a key, or an error.
using PublicKeyEncoder = std::function<Result<Bytes>(const crypto::PublicKey&)>;

// Step 1, with the random source for d and the encoders of the key files
// as parameters. The private key encoder's error is the step's one failure
// that is not fatal: it is logged, no key file is written and the run goes
// on. Every other failure is fatal, and leaves both key files as they were.
void GenerateKeyPairs(const crypto::RandomSource& random,
                      const PrivateKeyEncoder& encodePrivateKey = keyfile::EncodePrivateKeyFile,
                      const PublicKeyEncoder& encodePublicKey = keyfile::EncodePublicKeyFile);
inline void GenerateKeyPairs() { GenerateKeyPairs(crypto::OsRandom); }

void TestTextEncryptAndDecrypt();
void TestImageEncrypt();
void TestImageDecrypt();
void CheckImage();

}  // namespace sm2::steps
