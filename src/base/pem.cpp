#include "base/pem.h"

#include <algorithm>
#include <cstring>

#include "base/base64.h"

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

// Finds the first line that starts with "-----END " at or after an offset.
// Blocks are tried in text order, so the offsets asked for only grow, and
// the answer is kept until an offset passes it: text full of BEGIN lines
// costs one scan, not one per line.
class EndLineFinder {
 public:
  explicit EndLineFinder(std::string_view text) : text_(text) {}

  std::size_t Find(std::size_t from) {
    if (from >= from_ && from <= found_) return found_;
    from_ = from;
    found_ = Search(from);
    return found_;
  }

 private:
  std::size_t Search(std::size_t from) const {
    for (std::size_t at = from; at < text_.size();) {
      if (text_.substr(at).starts_with(kEnd)) return at;
      std::size_t lf = text_.find('\n', at);
      if (lf == std::string_view::npos) break;
      at = lf + 1;
    }
    return std::string_view::npos;
  }

  std::string_view text_;
  std::size_t from_ = 1;
  std::size_t found_ = 0;
};

// Collects the base64 text without its spaces, tabs and line breaks;
// false if it holds a character that can never be part of base64 text. Stopping
// there keeps the cost of a doomed block to the bytes before the fault.
bool Base64Characters(std::string_view text, SecretBytes& out) {
  out.reserve(text.size());
  for (char c : text) {
    if (IsSkipped(c)) continue;
    bool alphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '+' || c == '/' || c == '=';
    if (!alphabet) return false;
    out.push_back(static_cast<std::uint8_t>(c));
  }
  return true;
}

// Tries to read one block whose BEGIN line starts at `begin`.
std::optional<Block> ReadBlock(std::string_view text, std::size_t begin, EndLineFinder& ends) {
  Line beginLine = NextLine(text.substr(begin));
  auto label = LabelOf(beginLine.text, kBegin);
  if (!label) return std::nullopt;
  std::string_view body = beginLine.rest;
  while (!body.empty()) {  // header lines
    Line line = NextLine(body);
    if (line.text.find(':') == std::string_view::npos) break;
    body = line.rest;
  }
  std::size_t bodyAt = text.size() - body.size();
  std::size_t endAt = ends.Find(bodyAt);
  if (endAt == std::string_view::npos) return std::nullopt;
  if (LabelOf(NextLine(text.substr(endAt)).text, kEnd) != label) return std::nullopt;
  SecretBytes characters;
  if (!Base64Characters(text.substr(bodyAt, endAt - bodyAt), characters)) return std::nullopt;
  SecretBytes bytes;
  if (!base64::DecodeInto(characters, bytes)) return std::nullopt;
  return Block{std::string(*label), std::move(bytes)};
}

}  // namespace

SecretBytes Encode(std::string_view label, ByteSpan der) {
  SecretBytes base64Text(base64::EncodedLength(der.size()));
  base64::EncodeTo(der, base64Text.data());
  std::size_t lines = (base64Text.size() + kLineLength - 1) / kLineLength;
  SecretBytes pem(kBegin.size() + kEnd.size() + 2 * (label.size() + kDashes.size() + 1) +
                  base64Text.size() + lines);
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
  ByteSpan rest = base64Text;
  while (!rest.empty()) {
    std::size_t n = std::min(kLineLength, rest.size());
    put(rest.first(n));
    put(AsBytes("\n"));
    rest = rest.subspan(n);
  }
  putLine(kEnd, label);
  return pem;
}

std::optional<Block> FindFirstBlock(ByteSpan bytes) {
  std::string_view text = AsText(bytes);
  EndLineFinder ends(text);
  for (std::size_t at = 0; at < text.size();) {
    if (text.substr(at).starts_with(kBegin)) {
      if (auto block = ReadBlock(text, at, ends)) return block;
    }
    std::size_t lf = text.find('\n', at);
    if (lf == std::string_view::npos) break;
    at = lf + 1;
  }
  return std::nullopt;
}

}  // namespace sm2::pem
