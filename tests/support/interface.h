// SPDX-License-Identifier: MIT
// The program's fixed interface as the tests expect it: the five files of
// a run, the stamp of a log line, the head of the picture and the sizes
// that follow from it, the object identifiers of the key files, and the
// key files' error texts. Written out here, not taken from src/: a change
// on the program's side must fail the tests rather than carry them along
// (the names of steps/settings.h are compared with these once, in
// steps/settings_test.cpp).
#pragma once

#include <cstddef>
#include <string>

namespace sm2::testing {

// --- The files of a run, in its working directory -------------------------

inline constexpr const char* kPrivateKeyFile = "private_key.pem";
inline constexpr const char* kPublicKeyFile = "public_key.pem";
inline constexpr const char* kPictureFile = "superman.jpg";
inline constexpr const char* kEncryptedFile = "superman_encrypted";
inline constexpr const char* kDecryptedFile = "superman_decrypted.jpg";

// --- The log --------------------------------------------------------------

// The stamp that begins every log line, "yyyy/mm/dd hh:mm:ss " in local
// time: a pattern without anchors or groups (a pattern built on it counts
// its own), that reads the same as an ECMAScript and as a POSIX extended
// expression (the death tests' kind).
inline constexpr const char* kStampPattern =
    "[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} ";

// The two lines of a key file that fails to load, each followed by the
// cause: kFilesReadLine, then the k*ReadLine, for a file that cannot be
// read; the k*PemLine, then the k*ParserLine, for one that does not decode.
inline constexpr const char* kPrivateReadLine = "read private key from file failed, err: ";
inline constexpr const char* kPublicReadLine = "read public key from file failed, err: ";
inline constexpr const char* kPrivatePemLine = "x509 read private key from pem failed, err: ";
inline constexpr const char* kPublicPemLine = "x509 read public key from pem failed, err: ";
inline constexpr const char* kPrivateParserLine = "private parser parse failed, err: ";
inline constexpr const char* kPublicParserLine = "public parser parse failed, err: ";
inline constexpr const char* kFilesReadLine = "files read file failed, err: ";

// --- The picture's head ---------------------------------------------------

// superman_encrypted is the base64 of the record of the picture's first
// kHeadBytes, then the rest of the picture in clear, then L, the record's
// length, in kLengthBytes, least significant first.
inline constexpr std::size_t kHeadBytes = 1024;
inline constexpr std::size_t kLengthBytes = 4;
// The record of the head at its longest: both coordinates 33 bytes (a
// leading zero before a top bit set), C3, and C2 of kHeadBytes.
inline constexpr std::size_t kHeadRecordMaxBytes = 1136;

// The refusal of a picture shorter than the head.
inline std::string ShortPictureText(std::size_t size) {
  return std::string(kPictureFile) + " holds " + std::to_string(size) + " bytes; at least " +
         std::to_string(kHeadBytes) + " are needed";
}

// --- Object identifiers, as DER elements in hex ---------------------------

inline constexpr const char* kIdEcPublicKeyOid = "06 07 2a8648ce3d0201";
inline constexpr const char* kSm2CurveOid = "06 08 2a811ccf5501822d";
inline constexpr const char* kP256CurveOid = "06 08 2a8648ce3d030107";
inline constexpr const char* kRsaEncryptionOid = "06 09 2a864886f70d010101";

// --- The key files' and the record's error texts ----------------------------

inline constexpr const char* kNotSm2Curve = "x509: not sm2 elliptic curve";
inline constexpr const char* kBadPrivateKey = "x509: failed to parse SM2 private key: ";
inline constexpr const char* kBadPrivateValue = "x509: invalid elliptic curve private key value";
inline constexpr const char* kBadPublicKey = "x509: invalid SM2 public key: ";
inline constexpr const char* kDerTruncated = "asn1: syntax error: data truncated";
inline constexpr const char* kDerSequenceTruncated = "asn1: syntax error: sequence truncated";
inline constexpr const char* kDerBadPadding =
    "asn1: syntax error: invalid padding bits in BIT STRING";
inline constexpr const char* kDerEmptyBitString = "asn1: syntax error: zero length BIT STRING";
inline constexpr const char* kDerNonMinimalLength = "asn1: structure error: non-minimal length";
inline constexpr const char* kDerLeadingZeros =
    "asn1: structure error: superfluous leading zeros in length";
inline constexpr const char* kDerLengthTooLarge = "asn1: structure error: length too large";
inline constexpr const char* kDerIndefinite =
    "asn1: syntax error: indefinite length found (not DER)";
inline constexpr const char* kDerTagNotMinimal =
    "asn1: syntax error: tag number not minimally encoded";
inline constexpr const char* kDerTagTooLong = "asn1: syntax error: tag number too long";
inline constexpr const char* kDerIntegerNotMinimal =
    "asn1: structure error: integer not minimally-encoded";
inline constexpr const char* kDerEmptyInteger = "asn1: structure error: empty integer";
inline std::string DerTagsDontMatch(const char* expected) {
  return std::string("asn1: structure error: tags don't match (expected ") + expected + ")";
}

}  // namespace sm2::testing
