// SPDX-License-Identifier: MIT
#include "keyfile/key_file.h"
#include "steps/settings.h"
#include "steps/steps.h"
#include "system/files.h"
#include "system/log.h"

namespace sm2::steps {
namespace {

// The private key file holds d in the clear: it is read by its owner
// alone. The owner keeps the write bit, so that the next run may replace
// the file, as the copies of the picture keep theirs.
constexpr mode_t kPrivateKeyBits = 0600;

[[noreturn]] void FailPrivateKeyFile(const Error& error) {
  log::Fatalf("write private key to file failed, err: %v\n", error);
}

[[noreturn]] void FailPublicKeyFile(const Error& error) {
  log::Fatalf("write public key to file failed, err: %v\n", error);
}

}  // namespace

// Both key files are made complete before either name changes, and the
// pair is then put in place as one (files::Replacement::CommitPair): a
// failure anywhere leaves the earlier pair as it was, never a new private
// key beside an old public one. A fatal line removes the new files that
// are not in place yet.
void GenerateKeyPairs(const crypto::RandomSource& random, const PrivateKeyEncoder& encodePrivateKey,
                      const PublicKeyEncoder& encodePublicKey) {
  auto privateKey = keyfile::GenerateKey(random);
  if (!privateKey) log::Fatalf("generate private key failed, err: %v\n", privateKey.GetError());

  auto privateKeyBytes = encodePrivateKey(*privateKey);
  if (!privateKeyBytes) {
    log::Printf("write private key to pem failed, err: %v\n", privateKeyBytes.GetError());
    return;
  }
  auto privateFile =
      files::Replacement::Begin(PrivateKeyFile, files::Access::kOwnerOnly, kPrivateKeyBits);
  if (!privateFile) FailPrivateKeyFile(privateFile.GetError());
  if (auto s = privateFile->Append(*privateKeyBytes); !s) FailPrivateKeyFile(s.GetError());
  if (auto s = privateFile->Complete(); !s) FailPrivateKeyFile(s.GetError());

  auto publicKeyBytes = encodePublicKey(privateKey->publicKey);
  if (!publicKeyBytes)
    log::Fatalf("write public key to pem failed, err: %v\n", publicKeyBytes.GetError());
  auto publicFile = files::Replacement::Begin(PublicKeyFile);
  if (!publicFile) FailPublicKeyFile(publicFile.GetError());
  if (auto s = publicFile->Append(*publicKeyBytes); !s) FailPublicKeyFile(s.GetError());

  if (auto committed = files::Replacement::CommitPair(*privateFile, *publicFile); !committed) {
    const auto& failure = committed.GetError();
    if (failure.second) FailPublicKeyFile(failure.error);
    FailPrivateKeyFile(failure.error);
  }
}

}  // namespace sm2::steps
