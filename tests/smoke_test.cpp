#include <gtest/gtest.h>

#include "base/base64.h"

TEST(Smoke, Base64) {
  auto text = sm2::base64::Encode(sm2::AsBytes("Hello World"));
  EXPECT_EQ(sm2::AsText(text), "SGVsbG8gV29ybGQ=");
}
