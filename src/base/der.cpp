/*
 * Reads and writes DER elements, each a tag, a length and content. A Reader holds a view of the
 * bytes not yet read; ReadHeader takes a tag and length off its front, and Read and Skip then take
 * the content, putting the view back if the element doesn't fit. The typed readers go through Read
 * and add the DER rules for their own content. Results are views into the input, so that input
 * must outlive them. The writers append to a buffer, with sizes that can be computed beforehand.
 */
#include "base/der.h"

#include <string>

namespace sm2::der {
namespace {

constexpr std::uint8_t kHighTagNumber = 0x1f;
constexpr std::size_t kMaxLengthBytes = 4;  // lengths beyond 4 GiB: refused

ByteSpan WithoutLeadingZeros(ByteSpan bigEndian) {
  std::size_t i = 0;
  while (i < bigEndian.size() && bigEndian[i] == 0) ++i;
  return bigEndian.subspan(i);
}

std::string Hex2(std::uint8_t b) {
  static constexpr char kDigits[] = "0123456789abcdef";
  return {'0', 'x', kDigits[b >> 4], kDigits[b & 15]};
}

}  // namespace

Error SyntaxError(std::string_view detail) {
  return Error("asn1: syntax error: " + std::string(detail));
}

Error StructureError(std::string_view detail) {
  return Error("asn1: structure error: " + std::string(detail));
}

// Works on a local offset and moves data_ only at the end, so a failed header leaves the reader
// where it was. It doesn't check that the content is there: callers compare header.length with
// what remains.
Status Reader::ReadHeader(Header& header) {
  std::size_t at = 0;
  auto next = [&](std::uint8_t& b) {
    if (at == data_.size()) return false;
    b = data_[at++];
    return true;
  };
  std::uint8_t b = 0;
  if (!next(b)) return SyntaxError(at == 0 && data_.empty() ? "sequence truncated" : "data truncated");
  header.identifier = b;
  header.highTagNumber = (b & kHighTagNumber) == kHighTagNumber;
  if (header.highTagNumber) {
    std::uint32_t number = 0;
    for (int count = 0;; ++count) {
      if (!next(b)) return SyntaxError("data truncated");
      if (count == 0 && b == 0x80) return SyntaxError("tag number not minimally encoded");
      // Four groups of seven bits are the limit, so number stays within 28 bits and the shift
      // can't overflow.
      if (count == 4) return SyntaxError("tag number too long");
      number = number << 7 | (b & 0x7f);
      if ((b & 0x80) == 0) break;
    }
    // Numbers below 31 fit in the identifier byte itself, and DER demands that shorter form.
    if (number < kHighTagNumber) return SyntaxError("tag number not minimally encoded");
  }
  if (!next(b)) return SyntaxError("data truncated");
  if (b < 0x80) {
    header.length = b;
  } else {
    // The low seven bits count the length bytes that follow: 82 01 00 gives count 2 and length
    // 256.
    std::size_t count = b & 0x7f;
    if (count == 0) return SyntaxError("indefinite length found (not DER)");
    if (count > kMaxLengthBytes) return StructureError("length too large");
    std::size_t length = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (!next(b)) return SyntaxError("data truncated");
      if (i == 0 && b == 0) return StructureError("superfluous leading zeros in length");
      length = length << 8 | b;
    }
    // Lengths up to 127 must use the single-byte form, so 81 7f is refused while 81 80 passes as
    // 128.
    if (length < 0x80) return StructureError("non-minimal length");
    header.length = length;
  }
  data_ = data_.subspan(at);
  return Success();
}

Status Reader::Read(std::uint8_t tag, ByteSpan& content) {
  ByteSpan start = data_;
  Header header{};
  RETURN_IF_ERROR(ReadHeader(header));
  // On a mismatch the reader is put back before the header, so a caller can try another tag at the
  // same place.
  if (header.identifier != tag || header.highTagNumber) {
    data_ = start;
    // The byte found is not named: in a damaged key file it may be a byte
    // of the private key.
    return StructureError("tags don't match (expected " + Hex2(tag) + ")");
  }
  if (header.length > data_.size()) {
    data_ = start;
    return SyntaxError("data truncated");
  }
  content = data_.first(header.length);
  data_ = data_.subspan(header.length);
  return Success();
}

Status Reader::Skip() {
  ByteSpan start = data_;
  Header header{};
  RETURN_IF_ERROR(ReadHeader(header));
  if (header.length > data_.size()) {
    data_ = start;
    return SyntaxError("data truncated");
  }
  data_ = data_.subspan(header.length);
  return Success();
}

Status Reader::ReadSequence(Reader& inner) {
  ByteSpan content;
  RETURN_IF_ERROR(Read(kSequence, content));
  inner = Reader(content);
  return Success();
}

Status Reader::ReadInteger(ByteSpan& content) {
  RETURN_IF_ERROR(Read(kInteger, content));
  if (content.empty()) return StructureError("empty integer");
  // A first byte that only repeats the sign of the next is refused: 00 7f is too long for 127, but
  // 00 80 needs its zero to stay positive.
  if (content.size() > 1 && ((content[0] == 0x00 && content[1] < 0x80) ||
                             (content[0] == 0xff && content[1] >= 0x80))) {
    return StructureError("integer not minimally-encoded");
  }
  return Success();
}

Status Reader::ReadObjectIdentifier(ByteSpan& content) {
  RETURN_IF_ERROR(Read(kObjectIdentifier, content));
  if (content.empty()) return StructureError("zero length OBJECT IDENTIFIER");
  bool atStart = true;
  for (std::uint8_t b : content) {
    // Each component is a run of bytes with the top bit set on all but the last. A run starting
    // with 80 has a leading zero group, which isn't minimal.
    if (atStart && b == 0x80) return StructureError("invalid OBJECT IDENTIFIER");
    atStart = (b & 0x80) == 0;
  }
  if (!atStart) return SyntaxError("truncated OBJECT IDENTIFIER");
  return Success();
}

Status Reader::ReadBitString(ByteSpan& bits, std::uint8_t& unusedBits) {
  ByteSpan content;
  RETURN_IF_ERROR(Read(kBitString, content));
  if (content.empty()) return SyntaxError("zero length BIT STRING");
  unusedBits = content[0];
  bits = content.subspan(1);
  // The order matters: a count above 7 is caught before the shift uses it, and bits.back() is
  // reached only when there are bits. With 3 unused bits the mask is 7, so a last byte of a8
  // passes and a9 fails.
  bool padded = unusedBits > 7 || (bits.empty() && unusedBits > 0) ||
                (!bits.empty() && (bits.back() & ((1u << unusedBits) - 1)) != 0);
  if (padded) return SyntaxError("invalid padding bits in BIT STRING");
  return Success();
}

Status Reader::ReadExplicit(std::uint8_t tag, Reader& inner) {
  ByteSpan content;
  RETURN_IF_ERROR(Read(tag, content));
  inner = Reader(content);
  return Success();
}

// Counts the tag and first length byte, then one more per byte of a long length: 127 gives 2, 128
// gives 3, 256 gives 4.
std::size_t HeaderSize(std::size_t length) {
  std::size_t size = 2;
  if (length >= 0x80) {
    for (std::size_t rest = length; rest != 0; rest >>= 8) ++size;
  }
  return size;
}

void AppendHeader(Bytes& out, std::uint8_t tag, std::size_t length) {
  out.push_back(tag);
  if (length < 0x80) {
    out.push_back(static_cast<std::uint8_t>(length));
    return;
  }
  std::size_t count = HeaderSize(length) - 2;
  out.push_back(static_cast<std::uint8_t>(0x80 | count));
  for (std::size_t i = count; i-- > 0;) out.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
}

void AppendElement(Bytes& out, std::uint8_t tag, ByteSpan content) {
  AppendHeader(out, tag, content.size());
  Append(out, content);
}

// Must agree with AppendUnsignedInteger, byte for byte. Zero takes 3 bytes (02 01 00), and 80
// takes 4 (02 02 00 80).
std::size_t UnsignedIntegerSize(ByteSpan bigEndian) {
  ByteSpan value = WithoutLeadingZeros(bigEndian);
  std::size_t content = value.empty() ? 1 : value.size() + (value[0] >= 0x80 ? 1 : 0);
  return HeaderSize(content) + content;
}

void AppendUnsignedInteger(Bytes& out, ByteSpan bigEndian) {
  ByteSpan value = WithoutLeadingZeros(bigEndian);
  // The zero byte keeps a value with its top bit set from reading as negative, and gives zero its
  // one content byte.
  bool pad = value.empty() || value[0] >= 0x80;
  AppendHeader(out, kInteger, value.size() + (pad ? 1 : 0));
  if (pad) out.push_back(0x00);
  Append(out, value);
}

}  // namespace sm2::der
