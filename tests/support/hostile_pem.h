// SPDX-License-Identifier: MIT
// Texts that make a careless PEM search slow: each kind, filled to any
// size, keeps a search that retries from every BEGIN line busy for a time
// that grows with the square of the size.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace sm2::testing {

// Seconds a key load of a hostile text up to the 16 MiB limit may take: a
// linear search needs well under one, even under the sanitizers, while one
// that retried from every BEGIN line would take hours. The tests set it as
// an alarm, so such a regression fails in seconds instead of hanging. The
// sanitizer and coverage builds take up to ten seconds on a loaded machine,
// so they get more room; a quadratic search still fails them within it.
#ifdef SM2_INSTRUMENTED_BUILD
inline constexpr unsigned kLinearTimeAlarmSeconds = 90;
#else
inline constexpr unsigned kLinearTimeAlarmSeconds = 20;
#endif

struct HostilePem {
  const char* name;
  std::string (*make)(std::size_t size);
};

// Test names and failures show the kind, not the bytes of the struct.
inline void PrintTo(const HostilePem& pem, std::ostream* out) { *out << pem.name; }

namespace hostile_pem_detail {

// `line` over and over, to about `size` bytes.
inline std::string Repeat(std::string_view line, std::size_t size) {
  std::string text;
  text.reserve(size + line.size());
  while (text.size() + line.size() <= size) text.append(line);
  return text;
}

}  // namespace hostile_pem_detail

// The kinds, each to be made at the size given.
inline const std::vector<HostilePem>& HostilePemKinds() {
  using hostile_pem_detail::Repeat;
  static const std::vector<HostilePem> kinds = {
      {"begin_lines_without_end",
       [](std::size_t size) { return Repeat("-----BEGIN A-----\n", size); }},
      {"begin_lines_and_one_end",
       [](std::size_t size) {
         return Repeat("-----BEGIN A-----\n", size - 16) + "-----END A-----\n";
       }},
      {"header_begin_lines_and_one_end",
       [](std::size_t size) {
         return Repeat("-----BEGIN A:B-----\n", size - 18) + "-----END A:B-----\n";
       }},
      {"header_begin_lines_and_a_bad_body",
       [](std::size_t size) {
         return Repeat("-----BEGIN A:-----\n", size / 2) + Repeat("QQ==QQ==\n", size / 2 - 17) +
                "-----END A:-----\n";
       }},
      {"begin_lines_and_a_long_end_line",
       [](std::size_t size) {
         return Repeat("-----BEGIN A-----\n", size / 2) + "-----END A-----" +
                std::string(size / 2 - 16, ' ') + "\n";
       }},
      {"one_long_begin_line",
       [](std::size_t size) { return "-----BEGIN " + std::string(size - 11, 'A'); }},
  };
  return kinds;
}

}  // namespace sm2::testing
