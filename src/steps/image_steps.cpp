// SPDX-License-Identifier: MIT
#include "image/image_container.h"
#include "image/memory_policy.h"
#include "steps/settings.h"
#include "steps/steps.h"
#include "system/files.h"
#include "system/log.h"

namespace sm2::steps {
namespace {

[[noreturn]] void FailRestore(const image::RestoreError& error) {
  switch (error.stage) {
    case image::RestoreError::Stage::kText:
      log::Fatalf("base64 decode encrypted image failed, err: %v\n", error.cause);
    case image::RestoreError::Stage::kLength:
      log::Fatal("invalid encrypted image with incorrect encrypted length");
    case image::RestoreError::Stage::kRecord:
      break;
  }
  log::Fatalf("decrypt image failed, err: %v\n", error.cause);
}

}  // namespace

void TestImageEncrypt() {
  auto keys = GetSM2KeyPair();
  if (!keys) log::Fatalf("get sm2 key pairs failed, err: %v\n", keys.GetError());

  auto picture = files::ReadWholeFile(TestImageName, image::SealingRoom);
  if (!picture) log::Fatalf("read image file failed, err: %v\n", picture.GetError());
  auto encryptedImage =
      image::SealImage(keys->publicKey, std::move(*picture), TestImageName, crypto::OsRandom);
  if (!encryptedImage) log::Fatalf("encrypt image failed, err: %v\n", encryptedImage.GetError());

  // It holds the picture, its tail in clear: readable by no one whom the
  // picture keeps out.
  if (auto s = files::WriteWholeFile(TestEncryptedImageName, *encryptedImage,
                                     files::CopyOf{TestImageName});
      !s) {
    log::Fatalf("write encrypted image to file failed, err: %v\n", s.GetError());
  }
}

void TestImageDecrypt() {
  auto keys = GetSM2KeyPair();
  if (!keys) log::Fatalf("get sm2 key pairs failed, err: %v\n", keys.GetError());

  auto encryptedImage = files::ReadWholeFile(TestEncryptedImageName);
  if (!encryptedImage)
    log::Fatalf("read encrypted image file failed, err: %v\n", encryptedImage.GetError());
  auto originalImage = image::RestoreImage(keys->privateKey, std::move(*encryptedImage));
  if (!originalImage) FailRestore(originalImage.GetError());

  // A copy of the picture: readable by no one whom the picture keeps out.
  if (auto s = files::WriteWholeFile(TestDecryptedImageName, *originalImage,
                                     files::CopyOf{TestImageName});
      !s) {
    log::Fatalf("write decrypted image to file failed, err: %v\n", s.GetError());
  }
}

}  // namespace sm2::steps
