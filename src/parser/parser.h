// SPDX-License-Identifier: MIT
// The two key parsers. Each reads a key file whole and decodes it; on a
// failure it logs a line of its own and hands the error back.
#pragma once

#include <string>
#include <variant>

#include "base/bytes.h"
#include "base/result.h"
#include "base/secret.h"
#include "crypto/keys.h"

namespace sm2::parser {

// Either kind of key; each parser only ever yields its own kind.
using Key = std::variant<crypto::PrivateKey, crypto::PublicKey>;

// The content of a key file; wiped when dropped, as it may hold d.
Result<SecretBytes> ReadKeyFile(const std::string& filename);

class PrivateParser {
 public:
  Result<SecretBytes> ReadFromFile(const std::string& filename) const {
    return ReadKeyFile(filename);
  }
  Result<Key> Parse(ByteSpan der) const;
};

class PublicParser {
 public:
  Result<SecretBytes> ReadFromFile(const std::string& filename) const {
    return ReadKeyFile(filename);
  }
  Result<Key> Parse(ByteSpan der) const;
};

}  // namespace sm2::parser
