// SPDX-License-Identifier: MIT
#include "support/peers.h"

#include <botan/auto_rng.h>
#include <botan/bigint.h>
#include <botan/data_src.h>
#include <botan/ec_group.h>
#include <botan/ecdsa.h>
#include <botan/pkcs8.h>
#include <botan/pubkey.h>
#include <botan/sm2.h>
#include <botan/x509_key.h>
#include <gcrypt.h>

#include <memory>
#include <stdexcept>

namespace sm2::testing::peers {
namespace {

namespace ref = reference;

// One generator for the whole process, seeded on first use and shared by the key constructors, the
// decryptor and the encryptor below.
Botan::RandomNumberGenerator& BotanRng() {
  static Botan::AutoSeeded_RNG rng;
  return rng;
}

// The loaders compare a key's domain with this group, and the other Botan functions build their
// keys on it.
const Botan::EC_Group& BotanGroup() {
  static const Botan::EC_Group group("sm2p256v1");
  return group;
}

Bytes ToBytes(const std::vector<std::uint8_t>& v) { return Bytes(v.begin(), v.end()); }
Bytes ToBytes(const Botan::secure_vector<std::uint8_t>& v) { return Bytes(v.begin(), v.end()); }

// Pads on the left to 32 bytes, so d = 1 comes back as 31 zero bytes and 01 and can be compared
// byte for byte with a reference field.
Bytes Field(const Botan::BigInt& value) { return ToBytes(Botan::BigInt::encode_1363(value, 32)); }

Botan::SM2_PrivateKey BotanPrivateKey(ByteSpan d) {
  return Botan::SM2_PrivateKey(BotanRng(), BotanGroup(), Botan::BigInt(d.data(), d.size()));
}

// --- libgcrypt ---------------------------------------------------------

void GcryptInit() {
  // The static's initialiser runs once, however often the functions below call this. If it throws,
  // the static stays uninitialised and the next call tries again. The version check comes first
  // because libgcrypt initialises itself in it.
  static const bool done = [] {
    if (gcry_check_version(GCRYPT_VERSION) == nullptr)
      throw std::runtime_error("libgcrypt: version");
    // Secure memory has to be switched off before initialisation is declared finished.
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    return true;
  }();
  (void)done;
}

struct SexpDeleter {
  void operator()(gcry_sexp* s) const { gcry_sexp_release(s); }
};
using SexpPtr = std::unique_ptr<gcry_sexp, SexpDeleter>;

// Each %b in a format takes two arguments, an int length and then a pointer. They pass through C
// varargs, where nothing converts them, so callers must wrap a size in Int: a bare size_t would
// have the wrong type.
SexpPtr Build(const char* format, auto... arguments) {
  gcry_sexp_t out = nullptr;
  if (gcry_sexp_build(&out, nullptr, format, arguments...) != 0)
    throw std::runtime_error("libgcrypt: sexp");
  return SexpPtr(out);
}

// Finds the list that starts with `token`, such as (a C1), and copies its data. Element 0 is the
// token itself, so the data is element 1.
Bytes TokenData(gcry_sexp_t sexp, const char* token) {
  SexpPtr found(gcry_sexp_find_token(sexp, token, 0));
  if (found == nullptr) throw std::runtime_error(std::string("libgcrypt: no ") + token);
  std::size_t size = 0;
  const char* data = gcry_sexp_nth_data(found.get(), 1, &size);
  if (data == nullptr) throw std::runtime_error(std::string("libgcrypt: empty ") + token);
  // `data` points into `found`, which is released on return, hence the copy.
  return Bytes(reinterpret_cast<const std::uint8_t*>(data),
               reinterpret_cast<const std::uint8_t*>(data) + size);
}

int Int(std::size_t size) { return static_cast<int>(size); }

struct MpiDeleter {
  void operator()(gcry_mpi* m) const { gcry_mpi_release(m); }
};
using MpiPtr = std::unique_ptr<gcry_mpi, MpiDeleter>;

// The clear text comes back as a number: read unsigned, and filled on the
// left to the length of C2, which is the clear text's.
Bytes ClearText(gcry_sexp_t plain, std::size_t size) {
  SexpPtr value(gcry_sexp_find_token(plain, "value", 0));
  // A missing "value" list and a value that is no number both end as a null `number`, so one check
  // covers them.
  MpiPtr number(value == nullptr ? nullptr : gcry_sexp_nth_mpi(value.get(), 1, GCRYMPI_FMT_USG));
  if (number == nullptr) throw std::runtime_error("libgcrypt: no clear text");
  Bytes out(size);
  std::size_t written = 0;
  if (gcry_mpi_print(GCRYMPI_FMT_USG, out.data(), out.size(), &written, number.get()) != 0) {
    throw std::runtime_error("libgcrypt: clear text longer than C2");
  }
  // A number has lost its leading zeros: for the clear text 00 00 05, size is 3 but only 05 is
  // written, and two zeros go back in front.
  out.resize(written);
  out.insert(out.begin(), size - written, 0);
  return out;
}

}  // namespace

std::optional<LoadedKey> BotanLoadPrivateKeyFile(std::string_view pem) {
  try {
    Botan::DataSource_Memory source(std::string{pem});
    std::unique_ptr<Botan::Private_Key> key = Botan::PKCS8::load_key(source);
    // Refuses keys that are not elliptic-curve ones, such as RSA; the domain check then refuses
    // other curves. Malformed input makes load_key throw, and the handler turns that into the same
    // empty result.
    auto* ec = dynamic_cast<Botan::EC_PrivateKey*>(key.get());
    if (ec == nullptr || ec->domain() != BotanGroup()) return std::nullopt;
    return LoadedKey{Field(ec->private_value()),
                     ToBytes(ec->public_point().encode(Botan::PointGFp::UNCOMPRESSED))};
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<Bytes> BotanLoadPublicKeyFile(std::string_view pem) {
  try {
    Botan::DataSource_Memory source(std::string{pem});
    // Botan 2 returns a raw owning pointer here, so it is wrapped at once.
    std::unique_ptr<Botan::Public_Key> key(Botan::X509::load_key(source));
    auto* ec = dynamic_cast<Botan::EC_PublicKey*>(key.get());
    if (ec == nullptr || ec->domain() != BotanGroup()) return std::nullopt;
    return ToBytes(ec->public_point().encode(Botan::PointGFp::UNCOMPRESSED));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

PemPair BotanKeyFiles(ByteSpan d, BotanKeyType type) {
  Botan::BigInt x(d.data(), d.size());
  // Both branches use the same d and curve; the key class alone decides which algorithm the two
  // files name.
  if (type == BotanKeyType::kSm2) {
    Botan::SM2_PrivateKey key(BotanRng(), BotanGroup(), x);
    return {Botan::PKCS8::PEM_encode(key), Botan::X509::PEM_encode(key)};
  }
  Botan::ECDSA_PrivateKey key(BotanRng(), BotanGroup(), x);
  return {Botan::PKCS8::PEM_encode(key), Botan::X509::PEM_encode(key)};
}

std::optional<Bytes> BotanOpen(ByteSpan d, ByteSpan record) {
  try {
    Botan::SM2_PrivateKey key = BotanPrivateKey(d);
    // "SM3" is the hash for both the key stream and C3. A record that does not verify makes
    // decrypt throw, which becomes an empty result.
    Botan::PK_Decryptor_EME decryptor(key, BotanRng(), "SM3");
    return ToBytes(decryptor.decrypt(record.data(), record.size()));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

Bytes BotanSeal(const ref::Point& publicPoint, ByteSpan message) {
  Bytes octets = ref::Octets(publicPoint);
  // Decoding throws when the octets are no point of the curve. Nothing catches it here, so a bad
  // point reaches the test as an exception, unlike a refused record in BotanOpen.
  Botan::SM2_PublicKey key(BotanGroup(), BotanGroup().OS2ECP(octets.data(), octets.size()));
  Botan::PK_Encryptor_EME encryptor(key, BotanRng(), "SM3");
  return ToBytes(encryptor.encrypt(message.data(), message.size(), BotanRng()));
}

std::optional<Bytes> GcryptOpen(ByteSpan d, ByteSpan record) {
  GcryptInit();
  // libgcrypt does not read the DER record, so it is taken apart first; a record that Split
  // refuses never reaches the library.
  auto parts = ref::Split(record);
  if (!parts) return std::nullopt;
  // Split pads both coordinates to 32 bytes, so C1 has the fixed 65 bytes of an uncompressed point
  // even where an INTEGER in the record was shorter.
  Bytes c1{0x04};
  Append(c1, parts->x1);
  Append(c1, parts->y1);
  SexpPtr key = Build("(private-key (ecc (curve sm2p256v1) (d %b)))", Int(d.size()), d.data());
  SexpPtr cipher =
      Build("(enc-val (flags sm2) (sm2 (a %b) (b %b) (c %b)))", Int(c1.size()), c1.data(),
            Int(parts->c3.size()), parts->c3.data(), Int(parts->c2.size()), parts->c2.data());
  gcry_sexp_t plain = nullptr;
  if (gcry_pk_decrypt(&plain, cipher.get(), key.get()) != 0) return std::nullopt;
  // Takes ownership only to release `plain` after ClearText has read it.
  SexpPtr owned(plain);
  return ClearText(plain, parts->c2.size());
}

Bytes GcryptSeal(const ref::Point& publicPoint, ByteSpan message) {
  GcryptInit();
  Bytes q = ref::Octets(publicPoint);
  SexpPtr key = Build("(public-key (ecc (curve sm2p256v1) (q %b)))", Int(q.size()), q.data());
  SexpPtr data = Build("(data (flags sm2) (value %b))", Int(message.size()), message.data());
  gcry_sexp_t cipher = nullptr;
  if (gcry_pk_encrypt(&cipher, data.get(), key.get()) != 0)
    throw std::runtime_error("libgcrypt: encrypt");
  // Must stay alive until the last TokenData call below, since `cipher` is a plain pointer to the
  // same expression.
  SexpPtr owned(cipher);
  Bytes c1 = TokenData(cipher, "a");
  if (c1.size() != 65 || c1[0] != 0x04) throw std::runtime_error("libgcrypt: C1 not 04 || x || y");
  // Byte 0 is the 04 prefix, bytes 1 to 32 are x and 33 to 64 are y. "b" is C3 and "c" is C2,
  // which is the field order of Parts.
  return ref::Record({Bytes(c1.begin() + 1, c1.begin() + 33), Bytes(c1.begin() + 33, c1.end()),
                      TokenData(cipher, "b"), TokenData(cipher, "c")});
}

std::string GcryptVersion() {
  GcryptInit();
  // With a null argument the call compares nothing and just returns the library's version string.
  return gcry_check_version(nullptr);
}

}  // namespace sm2::testing::peers
