// SPDX-License-Identifier: MIT
#include "system/error_text.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstring>
#include <string_view>

namespace sm2::error_text {
namespace {

// The system's text for the number as the system has it, or "errno N" made
// in `number`.
std::string_view RawErrorText(int errorNumber, std::array<char, 32>& number) {
  if (const char* text = ::strerrordesc_np(errorNumber)) return text;
  constexpr std::string_view kPrefix = "errno ";
  std::memcpy(number.data(), kPrefix.data(), kPrefix.size());
  // The array cannot overflow: the prefix takes 6 of its 32 characters and a 32-bit int at most
  // 11.
  char* end =
      std::to_chars(number.data() + kPrefix.size(), number.data() + number.size(), errorNumber).ptr;
  return {number.data(), end};
}

void LowerFirstLetter(std::span<char> text) {
  // std::tolower is undefined for negative values other than EOF, hence the cast.
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
}

}  // namespace

std::string SystemErrorText(int errorNumber) {
  std::array<char, 32> number;
  std::string text(RawErrorText(errorNumber, number));
  LowerFirstLetter(text);
  return text;
}

std::size_t PutSystemErrorText(int errorNumber, std::span<char> out) {
  std::array<char, 32> number;
  std::string_view text = RawErrorText(errorNumber, number);
  std::size_t n = std::min(text.size(), out.size());
  std::memcpy(out.data(), text.data(), n);
  LowerFirstLetter(out.first(n));
  return n;
}

}  // namespace sm2::error_text
