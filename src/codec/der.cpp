// SPDX-License-Identifier: MIT
#include "codec/der.h"

#include <cstdlib>
#include <optional>
#include <string>

#include "base/endian.h"
#include "base/hex.h"

namespace sm2::der {
namespace {

constexpr std::uint8_t kHighTagNumber = 0x1f;
constexpr std::size_t kMaxLengthBytes = 4;  // lengths beyond 4 GiB: refused

// Bytes a length needs after the first length byte: none in the short
// form (below 128), else its own size in bytes.
std::size_t ExtraLengthBytes(std::size_t length) {
  std::size_t extra = 0;
  if (length >= 0x80) {
    for (std::size_t rest = length; rest != 0; rest >>= 8) ++extra;
  }
  return extra;
}

}  // namespace

Error SyntaxError(std::string_view detail) {
  return Error("asn1: syntax error: " + std::string(detail));
}

Error StructureError(std::string_view detail) {
  return Error("asn1: structure error: " + std::string(detail));
}

namespace {

// The bytes of one header, read one at a time; the reader moves past them
// only once the whole header has been read.
class HeaderBytes {
 public:
  explicit HeaderBytes(ByteSpan data) : data_(data) {}
  std::optional<std::uint8_t> Next() {
    if (at_ == data_.size()) return std::nullopt;
    return data_[at_++];
  }
  std::size_t Count() const { return at_; }

 private:
  ByteSpan data_;
  std::size_t at_ = 0;
};

// The tag number bytes that follow an identifier byte of 0x1f: base 128,
// the top bit set on all but the last, no leading zero digit, at most four
// bytes, and only for numbers the identifier byte cannot hold itself.
Status ReadHighTagNumber(HeaderBytes& in) {
  std::uint32_t number = 0;
  for (int count = 0;; ++count) {
    std::optional<std::uint8_t> b = in.Next();
    if (!b) return SyntaxError("data truncated");
    if (count == 0 && *b == 0x80) return SyntaxError("tag number not minimally encoded");
    if (count == 4) return SyntaxError("tag number too long");
    number = number << 7 | (*b & 0x7f);
    if ((*b & 0x80) == 0) break;
  }
  if (number < kHighTagNumber) return SyntaxError("tag number not minimally encoded");
  return Success();
}

// A definite length in its shortest form: one byte below 128, else a count
// of at most kMaxLengthBytes and that many bytes without a leading zero.
Result<std::size_t> ReadLength(HeaderBytes& in) {
  std::optional<std::uint8_t> first = in.Next();
  if (!first) return SyntaxError("data truncated");
  if (*first < 0x80) return std::size_t{*first};
  std::size_t count = *first & 0x7f;
  if (count == 0) return SyntaxError("indefinite length found (not DER)");
  if (count > kMaxLengthBytes) return StructureError("length too large");
  std::size_t length = 0;
  for (std::size_t i = 0; i < count; ++i) {
    std::optional<std::uint8_t> b = in.Next();
    if (!b) return SyntaxError("data truncated");
    if (i == 0 && *b == 0) return StructureError("superfluous leading zeros in length");
    length = length << 8 | *b;
  }
  if (length < 0x80) return StructureError("non-minimal length");
  return length;
}

}  // namespace

Result<Reader::Header> Reader::ReadHeader() {
  HeaderBytes in(data_);
  std::optional<std::uint8_t> identifier = in.Next();
  if (!identifier) return SyntaxError("sequence truncated");
  Header header{*identifier, (*identifier & kHighTagNumber) == kHighTagNumber, 0};
  if (header.highTagNumber) RETURN_IF_ERROR(ReadHighTagNumber(in));
  ASSIGN_OR_RETURN(header.length, ReadLength(in));
  data_ = data_.subspan(in.Count());
  return header;
}

Result<ByteSpan> Reader::ReadContent(const Header& header, ByteSpan start) {
  if (header.length > data_.size()) {
    data_ = start;
    return SyntaxError("data truncated");
  }
  ByteSpan content = data_.first(header.length);
  data_ = data_.subspan(header.length);
  return content;
}

Result<ByteSpan> Reader::Read(std::uint8_t tag) {
  ByteSpan start = data_;
  ASSIGN_OR_RETURN(Header header, ReadHeader());
  if (header.identifier != tag || header.highTagNumber) {
    data_ = start;
    // The byte found is not named: in a damaged key file it may be a byte
    // of the private key.
    return StructureError("tags don't match (expected 0x" + Hex(ByteSpan(&tag, 1)) + ")");
  }
  return ReadContent(header, start);
}

Status Reader::Skip() {
  ByteSpan start = data_;
  ASSIGN_OR_RETURN(Header header, ReadHeader());
  RETURN_IF_ERROR(ReadContent(header, start));
  return Success();
}

Result<Reader> Reader::ReadSequence() { return ReadExplicit(kSequence); }

Result<ByteSpan> Reader::ReadInteger() {
  ASSIGN_OR_RETURN(ByteSpan content, Read(kInteger));
  if (content.empty()) return StructureError("empty integer");
  if (content.size() > 1 &&
      ((content[0] == 0x00 && content[1] < 0x80) || (content[0] == 0xff && content[1] >= 0x80))) {
    return StructureError("integer not minimally-encoded");
  }
  return content;
}

Result<ByteSpan> Reader::ReadObjectIdentifier() {
  ASSIGN_OR_RETURN(ByteSpan content, Read(kObjectIdentifier));
  if (content.empty()) return StructureError("zero length OBJECT IDENTIFIER");
  bool atStart = true;
  for (std::uint8_t b : content) {
    if (atStart && b == 0x80) return StructureError("invalid OBJECT IDENTIFIER");
    atStart = (b & 0x80) == 0;
  }
  if (!atStart) return SyntaxError("truncated OBJECT IDENTIFIER");
  return content;
}

Result<BitString> Reader::ReadBitString() {
  ASSIGN_OR_RETURN(ByteSpan content, Read(kBitString));
  if (content.empty()) return SyntaxError("zero length BIT STRING");
  BitString bits{content.subspan(1), content[0]};
  bool padded = bits.unusedBits > 7 || (bits.bytes.empty() && bits.unusedBits > 0) ||
                (!bits.bytes.empty() && (bits.bytes.back() & ((1u << bits.unusedBits) - 1)) != 0);
  if (padded) return SyntaxError("invalid padding bits in BIT STRING");
  return bits;
}

Result<Reader> Reader::ReadExplicit(std::uint8_t tag) {
  ASSIGN_OR_RETURN(ByteSpan content, Read(tag));
  return Reader(content);
}

Result<std::optional<Reader>> Reader::ReadOptional(std::uint8_t tag) {
  if (!PeekTag(tag)) return std::optional<Reader>();
  ASSIGN_OR_RETURN(Reader inner, ReadExplicit(tag));
  return std::optional<Reader>(inner);
}

std::size_t Writer::Size() const {
  return std::visit([](const auto* out) { return out->size(); }, out_);
}

void Writer::Put(ByteSpan bytes) {
  std::visit([bytes](auto* out) { Append(*out, bytes); }, out_);
}

void Writer::InsertZeros(std::size_t at, std::size_t count) {
  std::visit(
      [at, count](auto* out) {
        out->insert(out->begin() + static_cast<std::ptrdiff_t>(at), count, std::uint8_t{0});
      },
      out_);
}

std::span<std::uint8_t> Writer::Span(std::size_t at, std::size_t count) {
  return std::visit([at, count](auto* out) { return std::span(*out).subspan(at, count); }, out_);
}

void Writer::SetLength(std::size_t lengthAt, std::size_t length) {
  std::size_t extra = ExtraLengthBytes(length);
  if (extra == 0) {
    Span(lengthAt, 1)[0] = static_cast<std::uint8_t>(length);
    return;
  }
  std::size_t contentAt = lengthAt + 1;
  InsertZeros(contentAt, extra);
  Span(lengthAt, 1)[0] = static_cast<std::uint8_t>(0x80 | extra);
  StoreBigEndian(length, Span(contentAt, extra));
}

void Writer::Header(std::uint8_t tag, std::size_t length) {
  PutByte(tag);
  std::size_t lengthAt = Size();
  PutByte(0);
  SetLength(lengthAt, length);
}

void Writer::Begin(std::uint8_t tag) {
  if (depth_ == kMaxDepth) std::abort();  // deeper than any encoder nests
  PutByte(tag);
  lengthAt_[depth_++] = Size();
  PutByte(0);  // the short form, until End knows better
}

void Writer::End() {
  if (depth_ == 0) std::abort();  // an End without its Begin
  std::size_t lengthAt = lengthAt_[--depth_];
  SetLength(lengthAt, Size() - (lengthAt + 1));
}

void Writer::Element(std::uint8_t tag, ByteSpan content) {
  Header(tag, content.size());
  Put(content);
}

void Writer::UnsignedInteger(ByteSpan bigEndian) {
  ByteSpan value = WithoutLeadingZeros(bigEndian);
  // A leading zero keeps the sign bit clear; zero itself is one zero byte.
  bool pad = value.empty() || value[0] >= 0x80;
  Header(kInteger, value.size() + (pad ? 1 : 0));
  if (pad) PutByte(0x00);
  Put(value);
}

void Writer::SmallInteger(std::uint8_t value) { UnsignedInteger(ByteSpan(&value, 1)); }

void Writer::BitString(ByteSpan bytes) {
  Header(kBitString, 1 + bytes.size());
  PutByte(0x00);  // no unused bits
  Put(bytes);
}

}  // namespace sm2::der
