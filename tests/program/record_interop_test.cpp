// SPDX-License-Identifier: MIT
// Records exchanged with `openssl pkeyutl`, over the key files the program
// writes.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "codec/base64.h"
#include "keyfile/key_file.h"
#include "record/cipher_record.h"
#include "steps/steps.h"
#include "support/interface.h"
#include "support/support.h"

namespace sm2 {
namespace {

using keyfile::DecodePrivateKeyFile;
using keyfile::DecodePublicKeyFile;
using record::DecryptFromRecord;
using record::EncryptToRecord;
using steps::GenerateKeyPairs;

using testing::ReadFileBytes;
using testing::RunCommand;
using testing::ScratchDir;
using testing::WriteFileBytes;

// Cuts the example picture to its first testing::kHeadBytes bytes. The picture must be at least
// that long, since resize would otherwise pad it with zero bytes.
Bytes PictureHead() {
  Bytes picture = ReadFileBytes(testing::ExamplePicturePath());
  picture.resize(testing::kHeadBytes);
  return picture;
}

// The clear text openssl makes of a record in "record.der".
std::string OpensslDecrypt(ByteSpan record) {
  // The file names are relative, so the caller needs a ScratchDir that already holds
  // private_key.pem, the partner of the key that sealed the record.
  WriteFileBytes("record.der", record);
  auto result = RunCommand("openssl pkeyutl -decrypt -inkey private_key.pem -in record.der");
  EXPECT_EQ(result.status, 0);
  return result.output;
}

Bytes OpensslEncrypt(ByteSpan message) {
  WriteFileBytes("message.bin", message);
  // The record goes to a file and is read back from there; a non-zero exit status fails the test
  // but does not stop it here.
  auto result = RunCommand(
      "openssl pkeyutl -encrypt -pubin -inkey public_key.pem -in message.bin -out record.der");
  EXPECT_EQ(result.status, 0);
  return ReadFileBytes("record.der");
}

TEST(RecordInteropTest, OpensslOpensTheRecordOfTheTextStep) {
  ScratchDir dir;
  // The order of the redirections matters: standard error first takes over the captured output,
  // then standard output alone is discarded. Swapped, both would be lost. This run also writes the
  // private_key.pem that OpensslDecrypt uses below.
  auto run = RunCommand("'" + testing::SelftestBinaryPath() + "' 2>&1 >/dev/null");
  const std::string marker = "clipher base64 text = ";
  std::size_t at = run.output.find(marker);
  ASSERT_NE(at, std::string::npos) << run.output;
  at += marker.size();
  // Takes the rest of the log line: with the text at 30 and the newline at 50, 20 characters.
  // Without a newline, npos - at still reaches to the end.
  std::string text = run.output.substr(at, run.output.find('\n', at) - at);
  auto record = base64::Decode(AsBytes(text));
  ASSERT_TRUE(record.Ok()) << record.GetError().Message();
  EXPECT_EQ(OpensslDecrypt(*record), "Hello World");
}

TEST(RecordInteropTest, OpensslOpensOurRecordOfAPictureHead) {
  ScratchDir dir;
  GenerateKeyPairs(testing::TestRandom());
  // Sealing uses the public key as read back from its file, so a mismatch between the two key
  // files would show here too.
  auto key = DecodePublicKeyFile(ReadFileBytes(testing::kPublicKeyFile));
  ASSERT_TRUE(key.Ok()) << key.GetError().Message();
  Bytes head = PictureHead();
  auto record = EncryptToRecord(*key, head, testing::TestRandom());
  ASSERT_TRUE(record.Ok()) << record.GetError().Message();
  EXPECT_EQ(OpensslDecrypt(*record), AsText(head));
}

// Several records each, so that their coordinates take different lengths.
TEST(RecordInteropTest, OpensOpensslRecords) {
  ScratchDir dir;
  GenerateKeyPairs(testing::TestRandom());
  auto key = DecodePrivateKeyFile(ReadFileBytes(testing::kPrivateKeyFile));
  ASSERT_TRUE(key.Ok()) << key.GetError().Message();
  for (const Bytes& message : {ToBytes(AsBytes("Hello World")), PictureHead()}) {
    for (int round = 0; round < 4; ++round) {
      // Each seal draws a fresh point. As a DER INTEGER, a 32-byte coordinate with its top bit set
      // takes 33 bytes, one starting with 7f takes 32.
      Bytes record = OpensslEncrypt(message);
      auto opened = DecryptFromRecord(*key, record);
      ASSERT_TRUE(opened.Ok()) << message.size() << ": " << opened.GetError().Message();
      EXPECT_EQ(*opened, message);
    }
  }
}

}  // namespace
}  // namespace sm2
