// SPDX-License-Identifier: MIT
// The system's texts for error numbers, as every error the program reports
// from a system call prints them: "no such file or directory".
#pragma once

#include <cstddef>
#include <span>
#include <string>

namespace sm2::error_text {

// The system's text for an error number, first letter in lower case, or
// "errno N" where the system has none.
std::string SystemErrorText(int errorNumber);
// The same text written into `out` and cut to fit; returns its length. It
// allocates nothing, for a line made when memory has run out.
std::size_t PutSystemErrorText(int errorNumber, std::span<char> out);

}  // namespace sm2::error_text
