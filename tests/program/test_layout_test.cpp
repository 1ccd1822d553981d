// SPDX-License-Identifier: MIT
// The suite finds its code: every suite of tests/<folder>/<file>_test.cpp
// begins with <file> in CamelCase (and an instantiation's prefix, where it
// has one), and no two files' names make filters that overlap, so that
// --gtest_filter='<File>*' runs that file's tests and no others. The
// configure already refuses a *_test.cpp outside the suite's folders.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace sm2 {
namespace {

namespace fs = std::filesystem;

// The folders of sm2-tests, as tests/CMakeLists.txt globs them.
const char* const kFolders[] = {"base",   "codec", "crypto", "image",   "keyfile", "parser",
                                "record", "steps", "system", "program", "support"};

std::string CamelCase(const std::string& snake) {
  std::string out;
  bool upper = true;
  for (char c : snake) {
    if (c == '_') {
      upper = true;
      continue;
    }
    out += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    upper = false;
  }
  return out;
}

// Each test file of the suite, by its path under tests/, with the prefix its
// suites must carry.
std::map<std::string, std::string> TestFiles() {
  std::map<std::string, std::string> files;
  const fs::path tests = fs::path(SM2_SOURCE_DIR) / "tests";
  for (const char* folder : kFolders) {
    if (!fs::exists(tests / folder)) continue;
    for (const auto& entry : fs::directory_iterator(tests / folder)) {
      std::string name = entry.path().filename();
      const std::string suffix = "_test.cpp";
      if (name.size() <= suffix.size() || !name.ends_with(suffix)) continue;
      files[std::string(folder) + "/" + name] =
          CamelCase(name.substr(0, name.size() - suffix.size()));
    }
  }
  return files;
}

TEST(TestLayout, EverySuiteIsNamedAfterItsFile) {
  const std::regex suite(R"(\b(TEST|TEST_F|TEST_P)\(\s*(\w+)\s*,)");
  const std::regex instantiation(R"(INSTANTIATE_TEST_SUITE_P\(\s*(\w*)\s*,\s*(\w+))");
  auto files = TestFiles();
  ASSERT_GT(files.size(), 40u);
  for (const auto& [path, camel] : files) {
    std::ifstream in(fs::path(SM2_SOURCE_DIR) / "tests" / path);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    for (std::sregex_iterator it(text.begin(), text.end(), suite), end; it != end; ++it) {
      EXPECT_TRUE((*it)[2].str().starts_with(camel))
          << path << ": suite " << (*it)[2] << " does not begin with " << camel;
    }
    for (std::sregex_iterator it(text.begin(), text.end(), instantiation), end; it != end; ++it) {
      const std::string prefix = (*it)[1];
      EXPECT_TRUE(prefix.empty() || prefix.starts_with(camel))
          << path << ": instantiation " << prefix << " does not begin with " << camel;
    }
  }
}

// A file's filter would also run another's tests where one name begins
// with the other: curve_test.cpp beside a curve_points_test.cpp.
TEST(TestLayout, NoFileNameBeginsWithAnothers) {
  auto files = TestFiles();
  for (const auto& [path, camel] : files) {
    for (const auto& [otherPath, other] : files) {
      if (path == otherPath) continue;
      EXPECT_FALSE(other.starts_with(camel))
          << "--gtest_filter='" << camel << "*' would run " << otherPath << " too";
    }
  }
}

}  // namespace
}  // namespace sm2
