// SPDX-License-Identifier: MIT
// Writes the seed corpus of every fuzzer under the directory given as the
// only argument, one folder per fuzzer. Everything is derived from fixed
// seeds, so the output is the same on every run; fuzz/make_corpus.sh adds
// the key files made by openssl.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "codec/base64.h"
#include "codec/der.h"
#include "codec/pem.h"
#include "crypto/curve.h"
#include "fuzz_support.h"
#include "image/image_container.h"
#include "keyfile/algorithm.h"
#include "keyfile/key_file.h"
#include "record/cipher_record.h"

using namespace sm2;
namespace fs = std::filesystem;

namespace {

// Set once by main before the first corpus function runs; the byte form of Write puts each
// target's folder below it.
fs::path gRoot;

// An existing file of the same name is replaced, so a rerun into the same directory gives the same
// contents. Files under names that are not written stay where they are.
void Write(const std::string& target, const std::string& name, ByteSpan content) {
  fs::create_directories(gRoot / target);
  std::ofstream out(gRoot / target / name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(content.data()),
            static_cast<std::streamsize>(content.size()));
}

void Write(const std::string& target, const std::string& name, std::string_view text) {
  Write(target, name, AsBytes(text));
}

// The parts are views, so callers may pass temporaries such as Bytes{0}: these live until the full
// expression with the call ends, and by then the bytes have been copied.
Bytes Concat(std::initializer_list<ByteSpan> parts) {
  Bytes out;
  for (ByteSpan part : parts) Append(out, part);
  return out;
}

// The seed serves as the random pool, so the same message and seed give the same record on each
// run. A new seed text is enough to get another k for the same message.
Bytes Seal(ByteSpan message, std::string_view seed) {
  auto record = record::EncryptToRecord(fuzz::FixedKey().publicKey, message,
                                        fuzz::StreamRandom(AsBytes(seed)));
  fuzz::Require(record.Ok(), "the corpus records can be sealed");
  return *record;
}

// A record whose XCoordinate INTEGER has the given content length.
Bytes SealWithXLength(ByteSpan message, bool (*wanted)(std::uint8_t)) {
  // There is no upper limit, so the predicate must be one that some record can meet. An x
  // coordinate needs fewer than 32 content bytes only when its top nine bits are zero, about once
  // in 512 seeds.
  for (int seed = 0;; ++seed) {
    Bytes record = Seal(message, "x-length " + std::to_string(seed));
    // Index 3 is the INTEGER's length only while the SEQUENCE length takes one byte: tag, length,
    // tag, length. For 11 message bytes the content is at most 35 + 35 + 34 + 13 = 117 bytes,
    // below the limit of 127; a much longer message would shift the index.
    if (wanted(record[3])) return record;
  }
}

Bytes Picture(std::size_t size) {
  Bytes picture{0xff, 0xd8, 0xff, 0xe0};
  // The i / 251 term keeps the pattern from repeating every 256 bytes: position 4 holds 28,
  // position 260 holds 29. A size below 4 still yields the four starting bytes.
  for (std::size_t i = picture.size(); i < size; ++i)
    picture.push_back(static_cast<std::uint8_t>(i * 7 + i / 251));
  return picture;
}

// pictureSize must be at least 1024, because the first 1024 bytes are sealed and the rest goes in
// as clear tail. At exactly 1024 the tail is empty. AddTail has to come before Finish, which
// closes the text.
Bytes Container(std::size_t pictureSize, std::string_view seed) {
  Bytes picture = Picture(pictureSize);
  auto sealer = image::Sealer::Seal(fuzz::FixedKey().publicKey, ByteSpan(picture).first(1024),
                                    "superman.jpg", fuzz::StreamRandom(AsBytes(seed)));
  fuzz::Require(sealer.Ok(), "the corpus pictures can be sealed");
  Bytes text;
  sealer->AddTail(ByteSpan(picture).subspan(1024), text);
  sealer->Finish(text);
  return text;
}

// PrivateKeyInfo around an ECPrivateKey with the given privateKey octets.
// Not keyfile's encoder, which takes valid keys only and always writes [0] and [1].
Bytes PrivateKeyInfo(ByteSpan octets, bool withOptionalFields) {
  Bytes out;
  der::Writer writer(out);
  writer.Begin(der::kSequence);
  writer.SmallInteger(0);
  keyfile::WriteAlgorithm(writer);
  writer.Begin(der::kOctetString);
  writer.Begin(der::kSequence);
  writer.SmallInteger(1);
  // The octets go in unchecked, which lets callers build keys of a wrong length or with d out of
  // range.
  writer.Element(der::kOctetString, octets);
  if (withOptionalFields) {
    writer.Begin(der::kContext0);
    writer.Element(der::kObjectIdentifier, keyfile::kSm2CurveOid);
    writer.End();
    writer.Begin(der::kContext1);
    // This is the corpus key's point whatever `octets` holds, so for a changed d the two do not
    // belong together.
    writer.BitString(crypto::ToOctets(fuzz::FixedKey().publicKey.point));
    writer.End();
  }
  // The three calls close, from the inside out, the ECPrivateKey SEQUENCE, the OCTET STRING around
  // it and the outer SEQUENCE.
  writer.End();
  writer.End();
  writer.End();
  return out;
}

// The label is not matched against the content, so a public key can be wrapped under a private
// key's label.
Bytes Pem(std::string_view label, ByteSpan der) {
  SecretBytes text = pem::Encode(label, der);
  return ToBytes(text);
}

void Base64Corpus(const Bytes& record) {
  Write("base64", "hello-world", base64::Encode(AsBytes("Hello World")));
  Write("base64", "record-11", base64::Encode(record));
  Write("base64", "lines-crlf", "SGVs\r\nbG8g\r\nV29y\nbGQ=\n");
  Write("base64", "pad-one", "QUI=");
  Write("base64", "pad-two", "QQ==");
  // The decoder takes QUJD as a clean group and then reports the asterisk at input byte 4.
  Write("base64", "bad-character", "QUJD*EFG");
  Write("base64", "text-after-padding", "QQ==QQ==");
  // The text ends after three characters of a group, and the decoder reports the start of that
  // group, byte 0.
  Write("base64", "missing-padding", "QUI");
  Write("base64", "empty", "");
}

void PemCorpus(const Bytes& privatePem, const Bytes& publicPem) {
  Write("pem_block", "private-key", privatePem);
  Write("pem_block", "public-key", publicPem);
  Write("pem_block", "headers",
        "-----BEGIN X-----\nProc-Type: 4,ENCRYPTED\nDEK-Info: A,B\n\nQUJD\n-----END X-----\n");
  // Text stands before and after the block, lines end in CRLF, and the body has a space and a tab
  // between its characters.
  Write("pem_block", "comment-crlf",
        "comment\r\n-----BEGIN A B-----\r\nQUJD RE\tVG\r\n-----END A B-----\r\ntrailer");
  // BEGIN X meets END Y, so the first pair does not match; the second pair does.
  Write("pem_block", "broken-then-good",
        "-----BEGIN X-----\nQUJD\n-----END Y-----\n-----BEGIN Y-----\nQUJD\n-----END Y-----\n");
  Write("pem_block", "unterminated", "-----BEGIN X-----\nQUJD\n");
  Write("pem_block", "empty-body", "-----BEGIN X-----\n-----END X-----\n");
}

void PrivateKeyCorpus(const Bytes& privatePem, const Bytes& publicPem) {
  const Bytes& n = ToBytes(crypto::Order());
  Bytes d = ToBytes(*fuzz::FixedKey().privateKey.d);
  // The first byte of d is not zero, so dropping it gives another number, not a shorter form of
  // the same one.
  Bytes small(d.begin() + 1, d.end());
  Write("private_key_file", "valid", privatePem);
  Write("private_key_file", "d-31-bytes", Pem("PRIVATE KEY", PrivateKeyInfo(small, true)));
  // A leading zero byte leaves the value of d as it is and changes only its length.
  Write("private_key_file", "d-33-bytes",
        Pem("PRIVATE KEY", PrivateKeyInfo(Concat({Bytes{0}, d}), true)));
  Write("private_key_file", "no-optional-fields", Pem("PRIVATE KEY", PrivateKeyInfo(d, false)));
  Write("private_key_file", "d-is-n", Pem("PRIVATE KEY", PrivateKeyInfo(n, true)));
  Write("private_key_file", "d-is-0", Pem("PRIVATE KEY", PrivateKeyInfo(Bytes{0}, true)));
  Write("private_key_file", "public-key-file", publicPem);
  Write("private_key_file", "truncated", ByteSpan(privatePem).first(100));
  Write("private_key_file", "empty", "");
}

void PublicKeyCorpus(const Bytes& privatePem, const Bytes& publicPem) {
  auto der = pem::FindFirstBlock(publicPem);
  fuzz::Require(der.has_value(), "our public key file holds a block");
  Bytes offCurve = ToBytes(der->bytes);
  // The uncompressed point ends the structure, so this flips the lowest bit of y and leaves x
  // alone.
  offCurve.back() ^= 1;
  Bytes compressed = ToBytes(der->bytes);
  // The point's marker byte follows 2 bytes of SEQUENCE header, 21 of algorithm, 2 of BIT STRING
  // header and 1 for the unused bits: 2 + 21 + 2 + 1 = 26. Both coordinates stay, so the length is
  // still that of an uncompressed point.
  compressed[26] = 0x02;
  Write("public_key_file", "valid", publicPem);
  Write("public_key_file", "private-label", Pem("PRIVATE KEY", der->bytes));
  Write("public_key_file", "off-curve", Pem("PUBLIC KEY", offCurve));
  Write("public_key_file", "compressed-marker", Pem("PUBLIC KEY", compressed));
  Write("public_key_file", "private-key-file", privatePem);
  Write("public_key_file", "truncated", ByteSpan(publicPem).first(90));
}

void RecordCorpus(const Bytes& record11) {
  Bytes record1024 = Seal(Picture(1024), "record-1024");
  Write("cipher_record", "record-11", record11);
  Write("cipher_record", "record-1024", record1024);
  Write("cipher_record", "trailing-bytes", Concat({record11, AsBytes("junk")}));
  // 0x21 is 33: an x with its top bit set gets a leading zero byte so that the INTEGER stays
  // positive.
  Write("cipher_record", "x-33-bytes",
        SealWithXLength(AsBytes("Hello World"), [](std::uint8_t n) { return n == 0x21; }));
  Write("cipher_record", "x-short",
        SealWithXLength(AsBytes("Hello World"), [](std::uint8_t n) { return n < 0x20; }));
  Write("cipher_record", "truncated", ByteSpan(record11).first(50));
  Bytes octetFirst = record11;
  // Index 2 is the tag of the first INTEGER, right behind the two-byte SEQUENCE header; all
  // lengths stay right.
  octetFirst[2] = der::kOctetString;
  Write("cipher_record", "octet-string-first", octetFirst);
  // The 11-byte record with an empty CipherText: the SEQUENCE shrinks by 11.
  Bytes empty(record11.begin(), record11.end() - 11);
  // The length sits in one byte, so a plain subtraction is enough, for example 117 to 106. The
  // last byte left is the CipherText's own length, 11, which becomes 0 next.
  empty[1] = static_cast<std::uint8_t>(empty[1] - 11);
  empty.back() = 0x00;
  Write("cipher_record", "empty-ciphertext", empty);
}

void SealOpenCorpus() {
  Bytes one(32, 0), nMinusOne = ToBytes(crypto::Order()), zero(32, 0), n = ToBytes(crypto::Order());
  one.back() = 1;
  // n is odd, so its last byte is not zero and the subtraction needs no borrow.
  nMinusOne.back() -= 1;
  // The first byte holds the flags: the low two bits count the 32-byte draws that follow, and bit
  // 2 announces a d before them. So 5 means one d and one k, and 0 means the corpus key and no
  // chosen k.
  Write("seal_open", "hello", Concat({Bytes{0}, AsBytes("Hello World")}));
  Write("seal_open", "picture-head", Concat({Bytes{0}, Picture(1024)}));
  Write("seal_open", "k-is-1", Concat({Bytes{1}, one, AsBytes("Hello World")}));
  Write("seal_open", "k-is-n-minus-1", Concat({Bytes{1}, nMinusOne, AsBytes("Hello World")}));
  // Neither 0 nor n is a valid k, so the pool is used up and the next draw comes from the derived
  // stream.
  Write("seal_open", "k-rejected-twice", Concat({Bytes{2}, zero, n, AsBytes("x")}));
  Write("seal_open", "d-is-1", Concat({Bytes{5}, one, one, AsBytes("Hello World")}));
  Write("seal_open", "empty-message", Bytes{0});
}

// d || k || message.
void LibcryptoOracleCorpus() {
  Bytes one(32, 0), nMinusOne = ToBytes(crypto::Order()), zero(32, 0);
  one.back() = 1;
  nMinusOne.back() -= 1;
  // The field prime is larger than n and would not do as k until its first byte is lowered.
  Bytes d = ToBytes(*fuzz::FixedKey().privateKey.d), k = ToBytes(ByteSpan(crypto::Prime()));
  k[0] = 0x7f;  // below n
  Write("libcrypto_oracle", "hello", Concat({d, k, AsBytes("Hello World")}));
  Write("libcrypto_oracle", "picture-head", Concat({d, k, Picture(1024)}));
  Write("libcrypto_oracle", "one-byte", Concat({d, k, AsBytes("x")}));
  Write("libcrypto_oracle", "k-is-1", Concat({d, one, AsBytes("Hello World")}));
  // 33 bytes are one more than an SM3 digest, so the key stream needs a second block; the 32 bytes
  // of the next seed just fill one.
  Write("libcrypto_oracle", "k-is-n-minus-1", Concat({nMinusOne, nMinusOne, Picture(33)}));
  Write("libcrypto_oracle", "k-rejected", Concat({one, zero, Picture(32)}));
  // A d and a k whose key stream for a message of one byte is all zero.
  const Bytes zeroKeyStream = {0x39, 0x45, 0x20, 0xcf, 0x7b, 0x3f, 0x36, 0xe3, 0x8a, 0xc6, 0xd3,
                               0x9f, 0x95, 0x88, 0x93, 0x93, 0x69, 0x28, 0x60, 0xb5, 0x1a, 0x42,
                               0xfb, 0x81, 0xef, 0x4d, 0xf7, 0xc5, 0xb8, 0x7f, 0xff, 0xff, 0xfe,
                               0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                               0x00, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00, 0x00,
                               0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  // The oracle fuzzer expects the two records to differ here, since the reference keeps this k and
  // our sealer draws another.
  Write("libcrypto_oracle", "k-zero-key-stream", Concat({zeroKeyStream, AsBytes("x")}));
}

void ImageContainerCorpus() {
  Bytes exact = Container(1024, "container-1024");
  Bytes tailed = Container(1500, "container-1500");
  Write("image_container", "picture-1024", exact);
  Write("image_container", "picture-1500", tailed);
  Write("image_container", "trailing-line-feed", Concat({exact, AsBytes("\n")}));
  Bytes lines;
  // The last line may be shorter than 76 characters and gets its line break too.
  for (std::size_t at = 0; at < tailed.size(); at += 76) {
    Append(lines, ByteSpan(tailed).subspan(at, std::min<std::size_t>(76, tailed.size() - at)));
    Append(lines, AsBytes("\r\n"));
  }
  Write("image_container", "lines-crlf", lines);
  // Containers with a changed record length.
  auto container = base64::Decode(exact);
  fuzz::Require(container.Ok(), "our container decodes");
  // Overwrites the last four bytes, lowest byte first, and leaves record and tail alone: 100 is
  // stored as 64 00 00 00 in hex.
  auto withLength = [&](std::uint32_t l) {
    Bytes changed = *container;
    for (std::size_t i = 0; i < 4; ++i)
      changed[changed.size() - 4 + i] = static_cast<std::uint8_t>(l >> (8 * i));
    return base64::Encode(changed);
  };
  auto d = static_cast<std::uint32_t>(container->size());
  // The largest length that fits is d - 4, so this one is too long by a single byte.
  Write("image_container", "length-d-minus-3", withLength(d - 3));
  // Adding 4 to this length in 32 bits would wrap round to 3 and seem to fit.
  Write("image_container", "length-max", withLength(0xffffffffu));
  // The record seals 1024 bytes and is far longer than 100, so its own DER lengths run past the
  // cut.
  Write("image_container", "length-cuts-record", withLength(100));
  // Decodes to three bytes, too few for the four-byte length.
  Write("image_container", "three-bytes", "QUJD");
  Write("image_container", "empty", "");
  // The escape ends at Q, which is no hex digit, so a single byte 0x01 stands between the two
  // groups.
  Write("image_container", "bad-character", "QUJD\x01QUJD");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CORPUS_DIR\n", argv[0]);
    return 2;
  }
  gRoot = argv[1];
  auto privatePem = keyfile::EncodePrivateKeyFile(fuzz::FixedKey());
  auto publicPem = keyfile::EncodePublicKeyFile(fuzz::FixedKey().publicKey);
  // Both results are dereferenced below, so a failure has to stop the run here.
  fuzz::Require(privatePem.Ok() && publicPem.Ok(), "the corpus key can be written");
  Bytes privateText = ToBytes(*privatePem);
  Bytes record11 = Seal(AsBytes("Hello World"), "record-11");

  Base64Corpus(record11);
  PemCorpus(privateText, *publicPem);
  PrivateKeyCorpus(privateText, *publicPem);
  PublicKeyCorpus(privateText, *publicPem);
  RecordCorpus(record11);
  SealOpenCorpus();
  LibcryptoOracleCorpus();
  ImageContainerCorpus();
  return 0;
}
