// SPDX-License-Identifier: MIT
// Every file of the tree that takes comments opens with the licence's SPDX
// line (after the #! line of a script), so that a file taken out of the
// tree still says what licence it is under; LICENSE has the text. What
// takes none, or is no source, is named here, so that a file of a new
// kind fails until it is placed.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/support.h"

namespace sm2 {
namespace {

namespace fs = std::filesystem;

// Data, documents and files whose format has no comment of ours.
bool IsExempt(const std::string& path) {
  for (const char* folder : {"fuzz/corpus/", "examples/", "packaging/"}) {
    if (path.starts_with(folder)) return true;
  }
  return path == "LICENSE" || path.ends_with(".md") || path.ends_with(".json");
}

// The files of the tree, relative to its top: git's where it is a checkout
// of its own, else every file outside .git and the build trees.
std::vector<std::string> TreeFiles(const fs::path& top) {
  std::vector<std::string> files;
  auto git =
      testing::RunCommand("git -C '" + top.string() + "' rev-parse --show-toplevel 2>/dev/null");
  if (git.status == 0 && fs::path(git.output.substr(0, git.output.find('\n'))) == top) {
    std::istringstream listed(testing::RunCommand("git -C '" + top.string() + "' ls-files").output);
    for (std::string line; std::getline(listed, line);) files.push_back(line);
    return files;
  }
  for (auto it = fs::recursive_directory_iterator(top); it != fs::recursive_directory_iterator();
       ++it) {
    std::string name = it->path().filename();
    if (name == ".git") {
      it.disable_recursion_pending();  // a worktree's .git is a file
    } else if (it->is_directory() && (name == "build" || name.starts_with("build-") ||
                                      name.starts_with("obj-") || name == "debian")) {
      // Build trees, and those of a packager's debhelper build.
      it.disable_recursion_pending();
    } else if (it->is_regular_file()) {
      files.push_back(fs::relative(it->path(), top));
    }
  }
  return files;
}

TEST(SpdxLines, EveryFileThatTakesCommentsNamesTheLicence) {
  fs::path top = fs::canonical(fs::path(testing::ExamplePicturePath()).parent_path().parent_path());
  std::vector<std::string> files = TreeFiles(top);
  ASSERT_GT(files.size(), 100u) << top;
  for (const std::string& path : files) {
    if (IsExempt(path)) continue;
    std::istringstream text(testing::ReadFileText(top / path));
    std::string first, second;
    std::getline(text, first);
    std::getline(text, second);
    const std::string& line = first.starts_with("#!") ? second : first;
    EXPECT_NE(line.find("SPDX-License-Identifier: MIT"), std::string::npos)
        << path << " begins: " << first;
  }
}

}  // namespace
}  // namespace sm2
