// SPDX-License-Identifier: MIT
#include "parser/parser.h"

#include "keyfile/key_file.h"
#include "system/files.h"
#include "system/log.h"

namespace sm2::parser {

// Key files are a few hundred bytes. Anything far beyond that is no key
// file, and reading it whole (a link to /dev/zero, say) would never end.
constexpr std::size_t kMaxKeyFileSize = 16 << 20;

Result<SecretBytes> ReadKeyFile(const std::string& filename) {
  auto content = files::ReadSecretFile(filename, kMaxKeyFileSize);
  if (!content) log::Printf("files read file failed, err: %v\n", content.GetError());
  return content;
}

Result<Key> PrivateParser::Parse(ByteSpan der) const {
  auto key = keyfile::DecodePrivateKeyFile(der);
  if (!key) {
    log::Printf("x509 read private key from pem failed, err: %v\n", key.GetError());
    return key.GetError();
  }
  return Key(std::move(*key));
}

Result<Key> PublicParser::Parse(ByteSpan der) const {
  auto key = keyfile::DecodePublicKeyFile(der);
  if (!key) {
    log::Printf("x509 read public key from pem failed, err: %v\n", key.GetError());
    return key.GetError();
  }
  return Key(*key);
}

}  // namespace sm2::parser
