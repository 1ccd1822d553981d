// SPDX-License-Identifier: MIT
#include "codec/pem.h"

#include <algorithm>
#include <cstring>

#include "base/ct.h"
#include "codec/base64.h"

namespace sm2::pem {
namespace {

constexpr std::string_view kBegin = "-----BEGIN ";
constexpr std::string_view kEnd = "-----END ";
constexpr std::string_view kDashes = "-----";
constexpr std::size_t kLineLength = 64;

// One line of the text, without its line feed.
struct Line {
  std::string_view text;
  std::string_view rest;  // everything after the line feed
};

Line NextLine(std::string_view text) {
  std::size_t lf = text.find('\n');
  if (lf == std::string_view::npos) return {text, {}};
  return {text.substr(0, lf), text.substr(lf + 1)};
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }
bool IsSkipped(char c) { return IsBlank(c) || c == '\n'; }

// The label of a "<keyword><label>-----" line, if it is one.
std::optional<std::string_view> LabelOf(std::string_view line, std::string_view keyword) {
  while (!line.empty() && IsBlank(line.back())) line.remove_suffix(1);
  if (!line.starts_with(keyword) || line.size() < keyword.size() + kDashes.size() ||
      !line.ends_with(kDashes)) {
    return std::nullopt;
  }
  return line.substr(keyword.size(), line.size() - keyword.size() - kDashes.size());
}

// Finds the first line, starting at or after a line start, that a test
// accepts. Blocks are tried in text order, so the offsets asked for only
// grow, and the answer is kept until an offset passes it: each line is
// tested at most once however many blocks are tried.
class LineFinder {
 public:
  using Test = bool (*)(std::string_view line);
  LineFinder(std::string_view text, Test accepts) : text_(text), accepts_(accepts) {}

  // The line's offset, or npos when no line from `from` on is accepted.
  std::size_t Find(std::size_t from) {
    if (from >= from_ && from <= found_) return found_;
    from_ = from;
    found_ = Search(from);
    return found_;
  }

 private:
  std::size_t Search(std::size_t from) const {
    for (std::size_t at = from; at < text_.size();) {
      Line line = NextLine(text_.substr(at));
      if (accepts_(line.text)) return at;
      at = text_.size() - line.rest.size();
      if (line.rest.empty()) break;
    }
    return std::string_view::npos;
  }

  std::string_view text_;
  Test accepts_;
  std::size_t from_ = 1;
  std::size_t found_ = 0;
};

bool IsEndLine(std::string_view line) { return line.starts_with(kEnd); }
bool IsBodyLine(std::string_view line) { return line.find(':') == std::string_view::npos; }

// Collects the base64 text without its spaces, tabs and line breaks into
// `out`, whose room is kept from one block to the next; false if it holds a
// character that can never be part of base64 text. Stopping there keeps
// the cost of a doomed block to the bytes before the fault, and those end
// at the next BEGIN line at the latest. The characters are judged as
// `seen`, and taken from `source`, of the same length: the same text, or
// a secret one and its layout.
bool Base64Characters(std::string_view seen, std::string_view source, SecretBytes& out) {
  out.clear();
  for (std::size_t i = 0; i < seen.size(); ++i) {
    char c = seen[i];
    if (IsSkipped(c)) continue;
    bool alphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '+' || c == '/' || c == '=';
    if (!alphabet) return false;
    out.push_back(static_cast<std::uint8_t>(source[i]));
  }
  return true;
}

// A secret text as the block search may see it: every character of the
// base64 alphabet becomes 'A', but on lines that begin with '-' (such as
// the BEGIN and END lines, which no base64 holds), kept as they are. Made
// without a branch on the text, and then made known: it is the text's
// layout, where its lines end and which bytes are base64 characters, the
// same for every key file of one length.
Bytes Layout(ByteSpan text) {
  Bytes layout(text.size());
  std::uint32_t atLineStart = ~0u;
  std::uint32_t kept = 0;  // all ones on a line that began with '-'
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::uint8_t c = text[i];
    kept = (atLineStart & ct::EqualMask(c, '-')) | (~atLineStart & kept);
    std::uint32_t hidden = base64::secret::AlphabetMask(c) & ~kept;
    layout[i] = static_cast<std::uint8_t>((hidden & 'A') | (~hidden & c));
    atLineStart = ct::EqualMask(c, '\n');
  }
  ct::Declassify(layout);
  return layout;
}

// The search for the first good block, one BEGIN line after another, in
// time linear in the text: every piece of work that the blocks tried
// could share is done once.
class BlockSearch {
 public:
  // Searches `text`, and takes the base64 from `source`: the same text, or
  // a secret one, of which `text` is the layout.
  BlockSearch(std::string_view text, std::string_view source, bool secret)
      : text_(text),
        source_(source),
        secret_(secret),
        bodies_(text, IsBodyLine),
        ends_(text, IsEndLine) {}

  // Tries to read one block whose BEGIN line starts at `begin`.
  std::optional<Block> ReadBlock(std::size_t begin) {
    Line beginLine = NextLine(text_.substr(begin));
    auto label = LabelOf(beginLine.text, kBegin);
    if (!label) return std::nullopt;
    // Header lines, those holding a colon, are skipped.
    std::size_t bodyAt = std::min(bodies_.Find(text_.size() - beginLine.rest.size()), text_.size());
    std::size_t endAt = ends_.Find(bodyAt);
    if (endAt == std::string_view::npos || EndLabel(endAt) != label) return std::nullopt;
    // A BEGIN line among the header lines of a block that failed leads to
    // the same body and END line, which fail again.
    if (bodyAt == failedBodyAt_) return std::nullopt;
    auto block = Decode(*label, bodyAt, endAt - bodyAt);
    if (!block) failedBodyAt_ = bodyAt;
    return block;
  }

 private:
  std::optional<std::string_view> EndLabel(std::size_t endAt) {
    if (endAt != endLabelAt_) {
      endLabelAt_ = endAt;
      endLabel_ = LabelOf(NextLine(text_.substr(endAt)).text, kEnd);
    }
    return endLabel_;
  }

  std::optional<Block> Decode(std::string_view label, std::size_t at, std::size_t size) {
    // Room for the longest body there can be, taken once and wiped once.
    if (characters_.capacity() < text_.size()) characters_.reserve(text_.size());
    if (!Base64Characters(text_.substr(at, size), source_.substr(at, size), characters_))
      return std::nullopt;
    SecretBytes bytes;
    Status decoded = secret_ ? base64::secret::DecodeInto(characters_, bytes)
                             : base64::DecodeInto(characters_, bytes);
    if (!decoded) return std::nullopt;
    return Block{std::string(label), std::move(bytes)};
  }

  std::string_view text_;
  std::string_view source_;
  bool secret_;
  LineFinder bodies_;
  LineFinder ends_;
  std::size_t endLabelAt_ = std::string_view::npos;
  std::optional<std::string_view> endLabel_;
  std::size_t failedBodyAt_ = std::string_view::npos;
  SecretBytes characters_;
};

using Base64Encoder = void (*)(ByteSpan in, std::uint8_t* out);

SecretBytes EncodeWith(Base64Encoder encode, std::string_view label, ByteSpan der) {
  // Each line but the last is the text of this many bytes.
  constexpr std::size_t kLineBytes = kLineLength / 4 * 3;
  std::size_t lines = (der.size() + kLineBytes - 1) / kLineBytes;
  SecretBytes pem(kBegin.size() + kEnd.size() + 2 * (label.size() + kDashes.size() + 1) +
                  base64::EncodedLength(der.size()) + lines);
  // Written through a cursor into a buffer sized once: g++ 12 at -O3
  // misreads a run of vector inserts here as an overflow.
  std::uint8_t* cursor = pem.data();
  auto put = [&cursor](ByteSpan bytes) {
    std::memcpy(cursor, bytes.data(), bytes.size());
    cursor += bytes.size();
  };
  auto putLine = [&put](std::string_view keyword, std::string_view lineLabel) {
    put(AsBytes(keyword));
    put(AsBytes(lineLabel));
    put(AsBytes(kDashes));
    put(AsBytes("\n"));
  };
  putLine(kBegin, label);
  for (ByteSpan rest = der; !rest.empty();) {
    ByteSpan lineBytes = rest.first(std::min(kLineBytes, rest.size()));
    encode(lineBytes, cursor);
    cursor += base64::EncodedLength(lineBytes.size());
    put(AsBytes("\n"));
    rest = rest.subspan(lineBytes.size());
  }
  putLine(kEnd, label);
  return pem;
}

std::optional<Block> FindIn(std::string_view text, std::string_view source, bool secret) {
  BlockSearch search(text, source, secret);
  for (std::size_t at = 0; at < text.size();) {
    if (text.substr(at).starts_with(kBegin)) {
      if (auto block = search.ReadBlock(at)) return block;
    }
    std::size_t lf = text.find('\n', at);
    if (lf == std::string_view::npos) break;
    at = lf + 1;
  }
  return std::nullopt;
}

}  // namespace

SecretBytes Encode(std::string_view label, ByteSpan der) {
  return EncodeWith(base64::EncodeTo, label, der);
}

SecretBytes EncodeSecret(std::string_view label, ByteSpan der) {
  return EncodeWith(base64::secret::EncodeTo, label, der);
}

std::optional<Block> FindFirstBlock(ByteSpan text) {
  return FindIn(AsText(text), AsText(text), false);
}

std::optional<Block> FindFirstSecretBlock(ByteSpan text) {
  Bytes layout = Layout(text);
  return FindIn(AsText(layout), AsText(text), true);
}

}  // namespace sm2::pem
