// SPDX-License-Identifier: MIT
// A strict DER (X.690) reader, and a writer for the key files and the
// cipher record.
//
// The reader is a cursor over a byte span: every read checks, advances and
// hands out views into the input; nothing is copied or allocated until an
// error is made. Errors are "asn1: syntax error: ..." when the data ends
// early, a length is indefinite or a tag number is over-long, and
// "asn1: structure error: ..." when a tag is not the one expected, an
// INTEGER is empty or not minimal, or a length is over-long.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <variant>

#include "base/bytes.h"
#include "base/result.h"
#include "base/secret.h"

namespace sm2::der {

// Single-byte identifiers of the universal and context tags in use.
enum Tag : std::uint8_t {
  kInteger = 0x02,
  kBitString = 0x03,
  kOctetString = 0x04,
  kObjectIdentifier = 0x06,
  kSequence = 0x30,
  kContext0 = 0xa0,  // [0], constructed
  kContext1 = 0xa1,  // [1], constructed
};

Error SyntaxError(std::string_view detail);
Error StructureError(std::string_view detail);

// A BIT STRING's content: the bytes after its leading count, and the count
// of unused bits in the last of them.
struct BitString {
  ByteSpan bytes;
  std::uint8_t unusedBits;
};

class Reader {
 public:
  explicit Reader(ByteSpan data) : data_(data) {}

  bool Empty() const { return data_.empty(); }
  ByteSpan Remaining() const { return data_; }

  // True when the next element carries this single-byte tag.
  bool PeekTag(std::uint8_t tag) const { return !data_.empty() && data_[0] == tag; }

  // Reads one element with the expected tag and yields its content.
  Result<ByteSpan> Read(std::uint8_t tag);
  // Reads one element whatever its tag.
  Status Skip();

  // A SEQUENCE's content as a reader of its own.
  Result<Reader> ReadSequence();
  // An INTEGER's content, checked to be non-empty and minimal.
  Result<ByteSpan> ReadInteger();
  // An OBJECT IDENTIFIER's content, checked to be well-formed.
  Result<ByteSpan> ReadObjectIdentifier();
  // A BIT STRING, with its leading unused-bits count checked.
  Result<BitString> ReadBitString();
  // An element [n] EXPLICIT: its content as a reader of its own.
  Result<Reader> ReadExplicit(std::uint8_t tag);
  // An element [n] EXPLICIT OPTIONAL: as ReadExplicit when the next element
  // carries the tag, else nothing, and nothing is read.
  Result<std::optional<Reader>> ReadOptional(std::uint8_t tag);

 private:
  struct Header {
    std::uint8_t identifier;  // the first identifier byte
    bool highTagNumber;       // the tag number needed further bytes
    std::size_t length;
  };
  // Moves past the header, or leaves the reader as it was.
  Result<Header> ReadHeader();
  // Moves past the content, or back to `start` when the data ends early.
  Result<ByteSpan> ReadContent(const Header& header, ByteSpan start);

  ByteSpan data_;
};

// Appends DER elements to a buffer. A constructed element is opened by
// Begin and closed by End, which fills in its length in the shortest
// form: when that takes more than one byte, the content written since
// Begin moves up to make room. So no encoder works a length out beforehand.
class Writer {
 public:
  explicit Writer(Bytes& out) : out_(&out) {}
  explicit Writer(SecretBytes& out) : out_(&out) {}
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // Opens an element; what is written until the matching End is its
  // content. Elements nest a few levels deep at most.
  void Begin(std::uint8_t tag);
  void End();

  void Element(std::uint8_t tag, ByteSpan content);
  // A non-negative INTEGER from an unsigned big-endian number of any width.
  void UnsignedInteger(ByteSpan bigEndian);
  void SmallInteger(std::uint8_t value);
  // A BIT STRING of whole bytes.
  void BitString(ByteSpan bytes);

 private:
  static constexpr std::size_t kMaxDepth = 8;

  void Header(std::uint8_t tag, std::size_t length);
  // Writes `length` over the one length byte at `lengthAt`, in the
  // shortest form; the bytes after it move up when that takes more.
  void SetLength(std::size_t lengthAt, std::size_t length);
  // The few buffer operations the writer needs, on either kind of buffer.
  std::size_t Size() const;
  void Put(ByteSpan bytes);
  void PutByte(std::uint8_t b) { Put(ByteSpan(&b, 1)); }
  // `count` bytes of zero at `at`, what follows moved up.
  void InsertZeros(std::size_t at, std::size_t count);
  std::span<std::uint8_t> Span(std::size_t at, std::size_t count);

  std::variant<Bytes*, SecretBytes*> out_;
  std::array<std::size_t, kMaxDepth> lengthAt_{};  // of each open element
  std::size_t depth_ = 0;
};

}  // namespace sm2::der
