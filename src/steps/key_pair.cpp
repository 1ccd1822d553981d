// SPDX-License-Identifier: MIT
#include "parser/parser.h"
#include "steps/settings.h"
#include "steps/steps.h"
#include "system/log.h"

namespace sm2::steps {

// The private key file is read and parsed before the public one is opened, so when both are bad
// the private key's line is logged. An error result ends in log::Fatalf, so a normal return always
// carries both keys.
Result<SM2KeyPair> GetSM2KeyPair() {
  parser::PrivateParser privateParser;
  auto privateText = privateParser.ReadFromFile(PrivateKeyFile);
  if (!privateText)
    log::Fatalf("read private key from file failed, err: %v\n", privateText.GetError());
  auto privateKey = privateParser.Parse(*privateText);
  if (!privateKey) log::Fatalf("private parser parse failed, err: %v\n", privateKey.GetError());

  parser::PublicParser publicParser;
  auto publicText = publicParser.ReadFromFile(PublicKeyFile);
  if (!publicText)
    log::Fatalf("read public key from file failed, err: %v\n", publicText.GetError());
  auto publicKey = publicParser.Parse(*publicText);
  if (!publicKey) log::Fatalf("public parser parse failed, err: %v\n", publicKey.GetError());

  // std::get throws unless the parsed value holds exactly the key type named here. The private key
  // is moved out, so privateKey must not be read afterwards.
  return SM2KeyPair{std::get<crypto::PrivateKey>(std::move(*privateKey)),
                    std::get<crypto::PublicKey>(*publicKey)};
}

}  // namespace sm2::steps
