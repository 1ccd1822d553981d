// SPDX-License-Identifier: MIT
// The system's text for an error number, as every system error prints it,
// and its copy made without allocating.
#include "system/error_text.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <string>
#include <string_view>

namespace sm2 {
namespace {

TEST(ErrorText, LowerCaseSystemTextOrTheNumber) {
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
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(error_text::SystemErrorText(c.number), c.text);
    // The copy into a buffer: the same text, or its front where it is cut.
    std::array<char, 64> buffer;
    for (std::size_t room : {buffer.size(), std::size_t{7}, std::size_t{1}, std::size_t{0}}) {
      std::size_t n = error_text::PutSystemErrorText(c.number, std::span(buffer).first(room));
      EXPECT_EQ(std::string_view(buffer.data(), n), std::string_view(c.text).substr(0, room));
    }
  }
}

}  // namespace
}  // namespace sm2
