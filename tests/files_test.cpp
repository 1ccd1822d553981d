// The system's text for an error number, as file errors print it.
#include "base/files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace sm2 {
namespace {

TEST(SystemErrorText, LowerCaseSystemTextOrTheNumber) {
  const struct {
    int number;
    const char* text;
  } cases[] = {
      {ENOENT, "no such file or directory"},
      {EACCES, "permission denied"},
      {EISDIR, "is a directory"},
      // Numbers the system has no text for.
      {4095, "errno 4095"},
      {-1, "errno -1"},
  };
  for (const auto& c : cases) EXPECT_EQ(files::SystemErrorText(c.number), c.text) << c.number;
}

}  // namespace
}  // namespace sm2
