// SPDX-License-Identifier: MIT
// Key files and records exchanged with two more SM2 implementations, Botan 2
// and libgcrypt, both ways; every record is checked by every peer that can
// open it, libcrypto's SM2 cipher included.
//
// libgcrypt 1.10.1 has two known faults, handled here by name and counted,
// never by loosening our checks:
//  - it hashes x2 and y2 at their shortest byte length, not as 32-byte
//    fields (for an x2 of 31 bytes, C3 = SM3(Z[0, 31) || M || Z[31, 63))
//    with Z = x2 || y2 as 64 bytes), so it refuses correct records whose x2
//    or y2 is below 2^248, and such records of its own open nowhere else;
//  - it takes the message as a number, so leading zero bytes of a message
//    are dropped before sealing.
// Botan and libgcrypt both seal with an all-zero key stream where a fresh k
// must be drawn (about 1 record in 256 of a 1-byte message), and open such
// records; ours and libcrypto refuse them. Those records are named and
// counted too.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "base/hex.h"
#include "keyfile/key_file.h"
#include "record/cipher_record.h"
#include "support/interface.h"
#include "support/peers.h"
#include "support/reference_sm2.h"
#include "support/sample_keys.h"
#include "support/support.h"

namespace sm2 {
namespace {

namespace ref = testing::reference;
namespace peers = testing::peers;
using crypto::KeyPair;
using keyfile::DecodePrivateKeyFile;
using keyfile::DecodePublicKeyFile;
using keyfile::EncodePrivateKeyFile;
using keyfile::EncodePublicKeyFile;
using keyfile::GenerateKey;
using record::DecryptFromRecord;
using record::EncryptToRecord;
using testing::FixedRandom;
using testing::FromHex;

// A key pair in both forms: ours, and d with the point for the peers.
struct Pair {
  KeyPair key;
  Bytes d;
  ref::Point point;
};

Pair FromKey(KeyPair key) {
  Bytes d = ToBytes(*key.privateKey.d);
  ref::Point point{ToBytes(key.publicKey.point.x), ToBytes(key.publicKey.point.y)};
  return {std::move(key), std::move(d), std::move(point)};
}

Pair FreshPair() {
  auto key = GenerateKey(testing::TestRandom());
  if (!key) throw std::runtime_error(key.GetError().Message());
  return FromKey(std::move(*key));
}

// (x2, y2) = d·C1 of a record.
ref::Point SharedPoint(ByteSpan d, ByteSpan record) {
  auto parts = ref::Split(record);
  if (!parts) throw std::runtime_error("not a record");
  return ref::Multiply({parts->x1, parts->y1}, d);
}

// True when the record's key stream KDF(x2 || y2, klen) is all zero: a
// record that no sealer may make, since it leaves the message in the clear.
bool HasZeroKeyStream(ByteSpan d, ByteSpan record) {
  auto parts = ref::Split(record);
  if (!parts) throw std::runtime_error("not a record");
  ref::Point shared = ref::Multiply({parts->x1, parts->y1}, d);
  Bytes z = shared.x;
  Append(z, shared.y);
  Bytes t = ref::Kdf(z, parts->c2.size());
  return std::all_of(t.begin(), t.end(), [](std::uint8_t b) { return b == 0; });
}

// The release whose faults are described above.
bool GcryptHasKnownFaults() { return peers::GcryptVersion() == "1.10.1"; }

std::optional<Bytes> LibcryptoOpen(const Pair& pair, ByteSpan record) {
  ref::PkeyPtr key = ref::PrivatePkey(pair.d);
  return ref::EvpDecrypt(key.get(), record);
}

std::optional<Bytes> OursOpen(const Pair& pair, ByteSpan record) {
  auto opened = DecryptFromRecord(pair.key.privateKey, record);
  if (!opened) return std::nullopt;
  return *opened;
}

Bytes Message(std::mt19937& engine, std::size_t size) {
  Bytes out = testing::PseudorandomBytes(engine, size);
  out[0] |= 0x01;  // libgcrypt would drop a leading zero byte
  return out;
}

std::vector<std::size_t> Lengths(std::mt19937& engine) {
  std::vector<std::size_t> lengths = {1, 31, 32, 33, 1023, 1024, 4096};
  std::uniform_int_distribution<std::size_t> any(1, 4096);
  for (int i = 0; i < 3; ++i) lengths.push_back(any(engine));
  return lengths;
}

// Fixed counts, chosen so that each test runs for about a second.
constexpr int kRounds = 12;

// --- Key files ------------------------------------------------------------

class PeerInteropOurKeyFilesInBotan : public ::testing::TestWithParam<testing::SampleKey> {};

TEST_P(PeerInteropOurKeyFilesInBotan, LoadWithTheSameKeyAndPoint) {
  const char* d = GetParam().d;
  auto key = GenerateKey(FixedRandom({FromHex(d)}));
  ASSERT_OK(key);
  auto privateText = EncodePrivateKeyFile(*key);
  auto publicText = EncodePublicKeyFile(key->publicKey);
  ASSERT_OK(privateText);
  ASSERT_OK(publicText);
  Pair pair = FromKey(std::move(*key));

  auto loaded = peers::BotanLoadPrivateKeyFile(AsText(*privateText));
  ASSERT_TRUE(loaded.has_value()) << "Botan refused our private key file";
  EXPECT_EQ(Hex(loaded->d), d);
  EXPECT_EQ(Hex(loaded->point), Hex(ref::Octets(pair.point)));
  auto point = peers::BotanLoadPublicKeyFile(AsText(*publicText));
  ASSERT_TRUE(point.has_value()) << "Botan refused our public key file";
  EXPECT_EQ(Hex(*point), Hex(ref::Octets(pair.point)));
}

INSTANTIATE_TEST_SUITE_P(, PeerInteropOurKeyFilesInBotan, ::testing::ValuesIn(testing::kSampleKeys),
                         testing::SampleKeyName);

TEST(PeerInteropBotanKeyFilesInOurs, EcKeyOnTheSm2CurveLoadsWithTheSameKey) {
  for (int round = 0; round < 4; ++round) {
    Pair pair = FreshPair();
    peers::PemPair files = peers::BotanKeyFiles(pair.d, peers::BotanKeyType::kEcdsaOnSm2Curve);
    auto privateKey = DecodePrivateKeyFile(AsBytes(files.privateKey));
    ASSERT_OK(privateKey) << files.privateKey;
    EXPECT_EQ(Hex(*privateKey->d), Hex(pair.d));
    EXPECT_EQ(testing::OwnPointHex(*privateKey), Hex(ref::Octets(pair.point)));
    auto publicKey = DecodePublicKeyFile(AsBytes(files.publicKey));
    ASSERT_OK(publicKey) << files.publicKey;
    EXPECT_EQ(Hex(crypto::ToOctets(publicKey->point)), Hex(ref::Octets(pair.point)));
  }
}

// Botan writes its SM2 key type with the algorithm identifier
// 1.2.156.10197.1.301.1 (06 09 2a811ccf5501822d01) in place of
// id-ecPublicKey; both files are refused as not being SM2 keys of ours.
TEST(PeerInteropBotanKeyFilesInOurs, Sm2KeyTypeIsRefusedForItsAlgorithmIdentifier) {
  Pair pair = FreshPair();
  peers::PemPair files = peers::BotanKeyFiles(pair.d, peers::BotanKeyType::kSm2);
  auto privateKey = DecodePrivateKeyFile(AsBytes(files.privateKey));
  ASSERT_FALSE(privateKey.Ok());
  EXPECT_EQ(privateKey.GetError().Message(), testing::kNotSm2Curve);
  auto publicKey = DecodePublicKeyFile(AsBytes(files.publicKey));
  ASSERT_FALSE(publicKey.Ok());
  EXPECT_EQ(publicKey.GetError().Message(), testing::kNotSm2Curve);
  // Botan itself reads them back as the same key.
  auto loaded = peers::BotanLoadPrivateKeyFile(files.privateKey);
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(Hex(loaded->d), Hex(pair.d));
}

// --- Records --------------------------------------------------------------

// Counts of the records that a peer gets wrong, reported with the test.
struct GcryptTally {
  int records = 0, mishashed = 0, refused = 0, zeroKeyStream = 0;
  ~GcryptTally() {
    std::cout << "libgcrypt: " << records << " records, " << mishashed
              << " with x2 or y2 below 2^248, " << refused << " of them refused; " << zeroKeyStream
              << " sealed with an all-zero key stream\n";
  }
};

// A record sealed with an all-zero key stream: ours and libcrypto refuse
// it, Botan and libgcrypt open it.
void CheckZeroKeyStreamRecord(const Pair& pair, ByteSpan message, ByteSpan record) {
  auto ours = DecryptFromRecord(pair.key.privateKey, record);
  ASSERT_FALSE(ours.Ok()) << "ours opened a record with no key stream: " << Hex(record);
  EXPECT_EQ(ours.GetError().Message(), "Decrypt: failed to decrypt");
  EXPECT_FALSE(LibcryptoOpen(pair, record).has_value()) << Hex(record);
  // Where x2 or y2 is short as well, libgcrypt's known hash fault has the
  // two peers disagree: only the one that sealed the record opens it.
  if (GcryptHasKnownFaults() && ref::HasShortSharedCoordinate(SharedPoint(pair.d, record))) {
    EXPECT_NE(peers::BotanOpen(pair.d, record).has_value(),
              peers::GcryptOpen(pair.d, record).has_value())
        << Hex(record);
    return;
  }
  EXPECT_EQ(peers::BotanOpen(pair.d, record), ToBytes(message)) << Hex(record);
  EXPECT_EQ(peers::GcryptOpen(pair.d, record), ToBytes(message)) << Hex(record);
}

// Who seals: ours, Botan or libcrypto; every other implementation opens.
enum class Sealer { kOurs, kBotan, kLibcrypto };

Bytes Seal(Sealer sealer, const Pair& pair, ByteSpan message) {
  switch (sealer) {
    case Sealer::kOurs: {
      auto record = EncryptToRecord(pair.key.publicKey, message, testing::TestRandom());
      if (!record) throw std::runtime_error(record.GetError().Message());
      return *record;
    }
    case Sealer::kBotan:
      return peers::BotanSeal(pair.point, message);
    case Sealer::kLibcrypto:
      return ref::EvpEncrypt(ref::PublicPkey(pair.point).get(), message);
  }
  throw std::logic_error("no such sealer");
}

std::string SealerName(Sealer sealer) {
  switch (sealer) {
    case Sealer::kOurs:
      return "Ours";
    case Sealer::kBotan:
      return "Botan";
    case Sealer::kLibcrypto:
      return "Libcrypto";
  }
  return "Unknown";
}

void PrintTo(Sealer sealer, std::ostream* os) { *os << SealerName(sealer); }

class PeerInteropRecords : public ::testing::TestWithParam<Sealer> {};

TEST_P(PeerInteropRecords, OpenInEveryOtherImplementation) {
  const Sealer sealer = GetParam();
  std::mt19937& engine = testing::TestEngine();
  GcryptTally tally;
  for (int round = 0; round < kRounds; ++round) {
    Pair pair = FreshPair();
    for (std::size_t length : Lengths(engine)) {
      Bytes message = Message(engine, length);
      Bytes record = Seal(sealer, pair, message);
      if (sealer == Sealer::kBotan && HasZeroKeyStream(pair.d, record)) {
        ++tally.zeroKeyStream;
        CheckZeroKeyStreamRecord(pair, message, record);
        continue;
      }
      if (sealer != Sealer::kOurs) {
        EXPECT_EQ(OursOpen(pair, record), message) << length << ": " << Hex(record);
      }
      if (sealer != Sealer::kLibcrypto) {
        EXPECT_EQ(LibcryptoOpen(pair, record), message) << length;
      }
      if (sealer != Sealer::kBotan) {
        EXPECT_EQ(peers::BotanOpen(pair.d, record), message) << length;
      }

      ++tally.records;
      auto opened = peers::GcryptOpen(pair.d, record);
      if (ref::HasShortSharedCoordinate(SharedPoint(pair.d, record)) && GcryptHasKnownFaults()) {
        ++tally.mishashed;
        if (!opened) ++tally.refused;
        continue;
      }
      EXPECT_EQ(opened, message) << length << ": libgcrypt, " << Hex(record);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(, PeerInteropRecords,
                         ::testing::Values(Sealer::kOurs, Sealer::kBotan, Sealer::kLibcrypto),
                         [](const auto& test) { return SealerName(test.param); });

// A mishashed record of libgcrypt's must fail in ours and in both other
// peers alike; every other one opens in all three.
void CheckGcryptRecord(const Pair& pair, ByteSpan message, ByteSpan record, GcryptTally& tally) {
  if (HasZeroKeyStream(pair.d, record)) {
    ++tally.zeroKeyStream;
    CheckZeroKeyStreamRecord(pair, message, record);
    return;
  }
  auto ours = DecryptFromRecord(pair.key.privateKey, record);
  auto libcrypto = LibcryptoOpen(pair, record);
  auto botan = peers::BotanOpen(pair.d, record);
  ++tally.records;
  if (ref::HasShortSharedCoordinate(SharedPoint(pair.d, record)) && GcryptHasKnownFaults()) {
    ++tally.mishashed;
    ASSERT_FALSE(ours.Ok()) << "ours opened a mishashed record: " << Hex(record);
    EXPECT_EQ(ours.GetError().Message(), "Decrypt: failed to decrypt");
    EXPECT_FALSE(libcrypto.has_value()) << Hex(record);
    EXPECT_FALSE(botan.has_value()) << Hex(record);
    ++tally.refused;
    return;
  }
  ASSERT_OK(ours) << message.size() << ": " << Hex(record);
  EXPECT_EQ(*ours, ToBytes(message));
  EXPECT_EQ(libcrypto, ToBytes(message)) << message.size();
  EXPECT_EQ(botan, ToBytes(message)) << message.size();
}

TEST(PeerInteropGcryptRecords, OpenInOursLibcryptoAndBotanUnlessMishashed) {
  std::mt19937& engine = testing::TestEngine();
  GcryptTally tally;
  for (int round = 0; round < kRounds; ++round) {
    Pair pair = FreshPair();
    for (std::size_t length : Lengths(engine)) {
      Bytes message = Message(engine, length);
      CheckGcryptRecord(pair, message, peers::GcryptSeal(pair.point, message), tally);
    }
  }
  // Then short records under one key until a mishashed one comes by, which
  // each does with a chance of about 1 in 128.
  if (!GcryptHasKnownFaults()) return;
  Pair pair = FreshPair();
  const Bytes message = Message(engine, 11);
  for (int i = 0; i < 3000; ++i) {
    Bytes record = peers::GcryptSeal(pair.point, message);
    if (!ref::HasShortSharedCoordinate(SharedPoint(pair.d, record))) continue;
    CheckGcryptRecord(pair, message, record, tally);
    return;
  }
  ADD_FAILURE() << "no mishashed record in 3000";
}

// Botan and libgcrypt keep a k whose key stream is all zero; a 1-byte
// message meets one in about 256 seals. Ours never does (a fresh k is drawn).
TEST(PeerInteropZeroKeyStream, BotanAndGcryptSealWhatOursAndLibcryptoRefuse) {
  Pair pair = FreshPair();
  const Bytes message = FromHex("43");
  using SealFn = Bytes (*)(const ref::Point&, ByteSpan);
  for (auto [name, seal] : {std::pair<const char*, SealFn>{"Botan", peers::BotanSeal},
                            std::pair<const char*, SealFn>{"libgcrypt", peers::GcryptSeal}}) {
    bool found = false;
    for (int i = 0; i < 5000 && !found; ++i) {
      Bytes record = seal(pair.point, message);
      if (!HasZeroKeyStream(pair.d, record)) continue;
      EXPECT_EQ(Hex(ref::Split(record)->c2), "43") << name << ": the message in the clear";
      CheckZeroKeyStreamRecord(pair, message, record);
      found = true;
    }
    EXPECT_TRUE(found) << name << ": no record with an all-zero key stream in 5000";
  }
}

// Our records whose x2, or y2, is below 2^248, made so by the choice of k:
// correct, as libcrypto and Botan agree, and refused by libgcrypt.
TEST(PeerInteropGcryptKnownFaults, RefusesOurCorrectRecordsWithAShortSharedCoordinate) {
  Pair pair = FreshPair();
  const Bytes message = FromHex("48656c6c6f20576f726c64");
  for (bool inX : {true, false}) {
    Bytes k(32, 0);
    ref::Point shared;
    for (std::uint32_t counter = 1;; ++counter) {
      for (std::size_t i = 0; i < 4; ++i) k[31 - i] = static_cast<std::uint8_t>(counter >> (8 * i));
      shared = ref::Multiply(pair.point, k);
      if ((inX ? shared.x : shared.y)[0] == 0) break;
    }
    auto record = EncryptToRecord(pair.key.publicKey, message, FixedRandom({k}));
    ASSERT_OK(record);
    EXPECT_EQ(OursOpen(pair, *record), message);
    EXPECT_EQ(LibcryptoOpen(pair, *record), message);
    EXPECT_EQ(peers::BotanOpen(pair.d, *record), message);
    EXPECT_EQ(*record, ref::SealWithK(pair.point, k, message));
    auto gcrypt = peers::GcryptOpen(pair.d, *record);
    if (GcryptHasKnownFaults()) {
      EXPECT_FALSE(gcrypt.has_value()) << (inX ? "x2 " : "y2 ") << Hex(inX ? shared.x : shared.y);
    } else {
      EXPECT_EQ(gcrypt, message);
    }
  }
}

// libgcrypt seals 00 00 61 62 63 as if it were 61 62 63: its CipherText is
// 3 bytes long, and every implementation opens the record to those 3.
TEST(PeerInteropGcryptKnownFaults, DropsLeadingZeroBytesOfTheMessage) {
  if (!GcryptHasKnownFaults()) {
    GTEST_SKIP() << "libgcrypt " << peers::GcryptVersion();
  }
  Pair pair = FreshPair();
  const Bytes message = FromHex("0000616263");
  const Bytes sealed = FromHex("616263");
  for (int round = 0; round < 4; ++round) {
    Bytes record = peers::GcryptSeal(pair.point, message);
    if (ref::HasShortSharedCoordinate(SharedPoint(pair.d, record))) continue;
    EXPECT_EQ(OursOpen(pair, record), sealed);
    EXPECT_EQ(LibcryptoOpen(pair, record), sealed);
    EXPECT_EQ(peers::BotanOpen(pair.d, record), sealed);
  }
}

}  // namespace
}  // namespace sm2
