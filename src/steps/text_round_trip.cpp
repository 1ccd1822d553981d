// SPDX-License-Identifier: MIT
#include <algorithm>
#include <string_view>

#include "codec/base64.h"
#include "record/cipher_record.h"
#include "steps/steps.h"
#include "system/log.h"

namespace sm2::steps {

void TestTextEncryptAndDecrypt() {
  auto keys = GetSM2KeyPair();
  if (!keys) log::Fatalf("get sm2 key pairs failed, err: %v\n", keys.GetError());

  // A string_view leaves out the terminating null, so 11 bytes are encrypted.
  constexpr std::string_view text = "Hello World";
  auto clipherText = record::EncryptToRecord(keys->publicKey, AsBytes(text), crypto::OsRandom);
  if (!clipherText) log::Fatalf("sm2 encrypt failed, err: %v\n", clipherText.GetError());

  Bytes clipherBase64Text = base64::Encode(*clipherText);
  log::Printf("clipher base64 text = %s\n", clipherBase64Text);

  // What is opened is what the log shows, decoded again.
  auto decodedRecord = base64::Decode(clipherBase64Text);
  if (!decodedRecord) log::Fatalf("base64 decode failed, err: %v\n", decodedRecord.GetError());
  auto openedText = record::DecryptFromRecord(keys->privateKey, *decodedRecord);
  if (!openedText) log::Fatalf("sm2 decrypt failed, err: %v\n", openedText.GetError());
  log::Printf("clear text = %s\n", *openedText);

  // Lengths count too: an opened text that is only a prefix of the original fails.
  if (!std::ranges::equal(AsBytes(text), *openedText)) {
    log::Fatalf("sm2 decrypt text failed, %s != %s", text, *openedText);
  }
}

}  // namespace sm2::steps
