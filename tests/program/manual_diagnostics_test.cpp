// SPDX-License-Identifier: MIT
// The manual's DIAGNOSTICS held to the code: every fatal line the program
// can log has an entry there, and every entry is a line the program logs.
// Both sides are read at test time, the sources of src/ and the page's
// roff, so a fatal line added, changed or removed anywhere in src/ fails
// here until the manual says the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/support.h"

namespace sm2 {
namespace {

namespace fs = std::filesystem;

const fs::path kSourceDir = SM2_SOURCE_DIR;

// A text with holes: the parts that vary from run to run (a format's
// verbs, the manual's "..." and italic words), each one kHole.
constexpr char kHole = '\x01';

// Fatal lines that no run can log, which the manual leaves out, each with
// the reason.
const std::map<std::string, std::string> kUnreachable = {
    {"get sm2 key pairs failed, err: \x01",
     "GetSM2KeyPair ends the run itself on every failure: the error of its result is never set"},
};

struct Line {
  std::string pattern;  // with kHole for each part that varies
  std::string where;    // file:line
};

// Whether some text fits both patterns: a hole takes any text, the other
// pattern's holes included.
bool Agree(const std::string& a, const std::string& b) {
  std::vector<std::vector<std::optional<bool>>> memo(
      a.size() + 1, std::vector<std::optional<bool>>(b.size() + 1));
  auto agree = [&](auto& self, std::size_t i, std::size_t j) -> bool {
    if (memo[i][j]) return *memo[i][j];
    bool result;
    if (i < a.size() && a[i] == kHole) {
      result = self(self, i + 1, j) || (j < b.size() && self(self, i, j + 1));
    } else if (j < b.size() && b[j] == kHole) {
      result = self(self, i, j + 1) || (i < a.size() && self(self, i + 1, j));
    } else if (i == a.size() || j == b.size()) {
      result = i == a.size() && j == b.size();
    } else {
      result = a[i] == b[j] && self(self, i + 1, j + 1);
    }
    memo[i][j] = result;
    return result;
  };
  return agree(agree, 0, 0);
}

std::string Printable(const std::string& pattern) {
  std::string out;
  for (char c : pattern) out += c == kHole ? std::string("…") : std::string(1, c);
  return out;
}

// The C++ string literals from `at` on, adjacent ones joined, their
// escapes decoded; nothing when the text there is no literal.
std::optional<std::string> LiteralAt(const std::string& text, std::size_t at) {
  auto skipSpace = [&] {
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
  };
  skipSpace();
  if (at >= text.size() || text[at] != '"') return std::nullopt;
  std::string out;
  while (at < text.size() && text[at] == '"') {
    for (++at; at < text.size() && text[at] != '"'; ++at) {
      if (text[at] != '\\') {
        out += text[at];
        continue;
      }
      char escaped = text[++at];
      out += escaped == 'n' ? '\n' : escaped == 't' ? '\t' : escaped;
    }
    ++at;
    skipSpace();
  }
  return out;
}

// A log format as a pattern: its verbs are holes, "%%" a percent sign, and
// the line break at its end, which the log adds anyway, is dropped.
std::string FormatPattern(std::string format) {
  if (format.ends_with('\n')) format.pop_back();
  std::string out;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size()) {
      out += format[++i] == '%' ? '%' : kHole;
    } else {
      out += format[i];
    }
  }
  return out;
}

std::string Where(const fs::path& file, const std::string& text, std::size_t at) {
  auto line = std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n') + 1;
  return fs::relative(file, kSourceDir).string() + ":" + std::to_string(line);
}

bool InComment(const std::string& text, std::size_t at) {
  std::size_t lineStart = text.rfind('\n', at);
  lineStart = lineStart == std::string::npos ? 0 : lineStart + 1;
  return text.substr(lineStart, at - lineStart).find("//") != std::string::npos;
}

struct Calls {
  std::vector<Line> fatal;        // the formats of log::Fatal and log::Fatalf
  std::vector<Line> logged;       // those of every log call, fatal or not
  std::vector<Line> unread;       // fatal calls whose text is no literal
  std::vector<Line> outOfMemory;  // the calls that log a stage's out-of-memory line
};

// Every log call in src/, by the text of its first argument.
Calls ReadCalls() {
  Calls calls;
  // DeferFatal and DeferFatalf format a fatal line that a step logs later,
  // once its files are closed; their definitions follow a FatalLine.
  const std::regex call(R"(\b(?:log::(Fatalf?|Printf|Println)|Defer(Fatalf?))\s*\()");
  for (const auto& entry : fs::recursive_directory_iterator(kSourceDir / "src")) {
    std::string extension = entry.path().extension().string();
    if (extension != ".cpp" && extension != ".h") continue;
    std::string text = testing::ReadFileText(entry.path().string());
    for (std::sregex_iterator it(text.begin(), text.end(), call), end; it != end; ++it) {
      auto at = static_cast<std::size_t>(it->position());
      if (InComment(text, at)) continue;
      if (at >= 10 && text.compare(at - 10, 10, "FatalLine ") == 0) continue;
      bool fatal = (*it)[1].str().starts_with("Fatal") || (*it)[2].matched;
      std::size_t argument = at + static_cast<std::size_t>(it->length());
      Line line{"", Where(entry.path(), text, at)};
      if (auto literal = LiteralAt(text, argument)) {
        line.pattern = FormatPattern(*literal);
        calls.logged.push_back(line);
        if (fatal) calls.fatal.push_back(line);
      } else if (fatal && text.compare(argument, 7, "*line);") == 0) {
        // A line a DeferFatal call made, read there.
      } else if (fatal && text.compare(argument, 16, "OutOfMemoryLine(") == 0) {
        calls.outOfMemory.push_back(line);
      } else if (fatal) {
        calls.unread.push_back(line);
      }
    }
  }
  return calls;
}

struct Stages {
  std::vector<Line> formats;
  std::vector<Line> unread;  // stages whose format is no literal
};

// The out-of-memory formats of the run's stages, in their order: the
// second field of each Stage{...} of src/main.cpp.
Stages ReadStages() {
  fs::path main = kSourceDir / "src" / "main.cpp";
  std::string text = testing::ReadFileText(main.string());
  Stages stages;
  const std::regex stage(R"(\bStage\{[^,{}]*,)");
  for (std::sregex_iterator it(text.begin(), text.end(), stage), end; it != end; ++it) {
    auto at = static_cast<std::size_t>(it->position());
    Line line{"", Where(main, text, at)};
    if (auto literal = LiteralAt(text, at + static_cast<std::size_t>(it->length()))) {
      line.pattern = FormatPattern(*literal);
      stages.formats.push_back(line);
    } else {
      stages.unread.push_back(line);
    }
  }
  return stages;
}

// A roff text as it reads: escapes as they render, italic words holes.
std::string RoffPattern(const std::string& roff) {
  static const std::regex italic(R"(\\f(\[I\]|I)(.*?)\\f(\[\]|P|R))");
  std::string text = std::regex_replace(roff, italic, std::string(1, kHole));
  text = std::regex_replace(text, std::regex(R"(\\-)"), "-");
  text = std::regex_replace(text, std::regex(R"(\\\(dq)"), "\"");
  text = std::regex_replace(text, std::regex(R"(\\[&%])"), "");
  text = std::regex_replace(text, std::regex(R"(\.\.\.)"), std::string(1, kHole));
  return text;
}

struct Manual {
  std::vector<Line> tags;                // the entries of DIAGNOSTICS
  std::vector<Line> unreadTags;          // entries not in the form .B text
  std::vector<std::string> outOfMemory;  // the lines its out-of-memory sentence names
};

// The tag of each .TP and .TQ of DIAGNOSTICS, and the bold texts of the
// sentence on memory running out, up to its first entry.
Manual ReadManual() {
  fs::path page = kSourceDir / "man" / "sm2-selftest.1.in";
  std::istringstream in(testing::ReadFileText(page.string()));
  Manual manual;
  bool inside = false, tag = false, memorySentence = false;
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    if (line.starts_with(".SH ")) inside = line == ".SH DIAGNOSTICS";
    if (!inside) continue;
    std::string where = "man/sm2-selftest.1.in:" + std::to_string(number);
    if (tag) {
      if (line.starts_with(".B ")) {
        manual.tags.push_back({RoffPattern(line.substr(3)), where});
      } else {
        manual.unreadTags.push_back({line, where});
      }
    }
    tag = line == ".TP" || line == ".TQ";
    if (line.starts_with("Running out of memory")) memorySentence = true;
    if (line.starts_with(".SS") || tag) memorySentence = false;
    if (memorySentence && line.starts_with(".B ")) manual.outOfMemory.push_back(line.substr(3));
  }
  return manual;
}

bool AgreesWithOne(const Line& line, const std::vector<Line>& others) {
  return std::ranges::any_of(others,
                             [&](const Line& other) { return Agree(line.pattern, other.pattern); });
}

class ManualDiagnosticsTest : public ::testing::Test {
 protected:
  Calls calls_ = ReadCalls();
  Stages stages_ = ReadStages();
  Manual manual_ = ReadManual();
};

// A reader that finds few lines is broken: the program has some thirty.
TEST_F(ManualDiagnosticsTest, FindsTheLinesOnBothSides) {
  EXPECT_GE(calls_.fatal.size(), 20u);
  EXPECT_FALSE(stages_.formats.empty()) << "src/main.cpp: no Stage{step, \"format\", ...}";
  EXPECT_EQ(calls_.outOfMemory.size(), 1u) << "the log::Fatal(OutOfMemoryLine(...)) of the stages";
  EXPECT_GE(manual_.tags.size(), 20u);
  for (const Line& line : stages_.unread) {
    ADD_FAILURE() << line.where << ": a stage whose out-of-memory format is no string literal";
  }
  for (const auto& unreachable : kUnreachable) {
    const std::string& pattern = unreachable.first;
    EXPECT_TRUE(std::ranges::any_of(calls_.fatal,
                                    [&](const Line& line) { return line.pattern == pattern; }))
        << "[" << Printable(pattern) << "], unreachable as " << unreachable.second
        << ", is logged nowhere in src/ any more";
  }
  for (const Line& line : calls_.unread) {
    ADD_FAILURE() << line.where << ": a fatal line whose text is no string literal";
  }
  for (const Line& line : manual_.unreadTags) {
    ADD_FAILURE() << line.where
                  << ": an entry of DIAGNOSTICS not in the form .B text: " << line.pattern;
  }
}

TEST_F(ManualDiagnosticsTest, EveryFatalLineHasAnEntry) {
  std::vector<Line> fatal = calls_.fatal;
  if (!calls_.outOfMemory.empty()) {
    fatal.insert(fatal.end(), stages_.formats.begin(), stages_.formats.end());
  }
  for (const Line& line : fatal) {
    if (kUnreachable.contains(line.pattern)) continue;
    EXPECT_TRUE(AgreesWithOne(line, manual_.tags))
        << line.where << ": [" << Printable(line.pattern) << "] is not in the manual's DIAGNOSTICS";
  }
}

TEST_F(ManualDiagnosticsTest, EveryEntryIsALineTheProgramLogs) {
  for (const Line& tag : manual_.tags) {
    EXPECT_TRUE(AgreesWithOne(tag, calls_.logged))
        << tag.where << ": [" << Printable(tag.pattern) << "] is logged nowhere in src/";
  }
}

// The sentence on memory running out names each stage's line, in the
// order of the run.
TEST_F(ManualDiagnosticsTest, TheOutOfMemoryLinesAreTheStagesInTheirOrder) {
  std::vector<std::string> heads;
  for (const Line& stage : stages_.formats) {
    heads.push_back(stage.pattern.substr(0, stage.pattern.find(", err: ")));
  }
  EXPECT_EQ(manual_.outOfMemory, heads);
}

}  // namespace
}  // namespace sm2
