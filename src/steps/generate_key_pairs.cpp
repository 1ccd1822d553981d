/*
 * Draws a fresh key pair and writes the private key file, then the public one, each encoded in
 * full before its file is touched. An error result ends the run through log::Fatalf, except a
 * failed private key encoding, which is logged and returns with neither file written.
 */
#include "keyfile/key_file.h"
#include "steps/settings.h"
#include "steps/steps.h"
#include "system/files.h"
#include "system/log.h"

namespace sm2::steps {

void GenerateKeyPairs(const crypto::RandomSource& random,
                      const PrivateKeyEncoder& encodePrivateKey) {
  auto key = keyfile::GenerateKey(random);
  if (!key) log::Fatalf("generate private key failed, err: %v\n", key.GetError());

  auto privateKeyBytes = encodePrivateKey(*key);
  if (!privateKeyBytes) {
    log::Printf("write private key to pem failed, err: %v\n", privateKeyBytes.GetError());
    return;
  }
  // The private key file holds d in the clear: only its owner may read it.
  auto written = files::WriteWholeFile(PrivateKeyFile, *privateKeyBytes, files::Access::kOwnerOnly);
  if (!written) log::Fatalf("write private key to file failed, err: %v\n", written.GetError());

  // Taken from the same key object as the private key file, so the two files match once both
  // writes succeed.
  auto publicKeyBytes = keyfile::EncodePublicKeyFile(key->publicKey);
  if (!publicKeyBytes)
    log::Fatalf("write public key to pem failed, err: %v\n", publicKeyBytes.GetError());
  if (auto s = files::WriteWholeFile(PublicKeyFile, *publicKeyBytes); !s) {
    log::Fatalf("write public key to file failed, err: %v\n", s.GetError());
  }
}

}  // namespace sm2::steps
