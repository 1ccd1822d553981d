// SPDX-License-Identifier: MIT
// The process-wide logger: one line per call on standard error, each line
// stamped "YYYY/MM/DD HH:MM:SS " in local time and handed over in one write.
//
// Formats know three verbs: %v prints an error by its message text, %s
// prints a text or bytes as they are, %x prints bytes as lower-case hex;
// %% is a percent sign. A verb without an operand prints "%!v(MISSING)".
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "base/result.h"

namespace sm2::log {

// One operand of a format, seen as the bytes it prints.
class Arg {
 public:
  Arg(const Error& error) : bytes_(AsBytes(error.Message())) {}
  Arg(std::string_view text) : bytes_(AsBytes(text)) {}
  Arg(const std::string& text) : bytes_(AsBytes(text)) {}
  Arg(const char* text) : bytes_(AsBytes(text)) {}
  Arg(ByteSpan bytes) : bytes_(bytes) {}
  Arg(const Bytes& bytes) : bytes_(bytes) {}

  ByteSpan Bytes() const { return bytes_; }

 private:
  ByteSpan bytes_;
};

// Fills the operands into the format, without the time stamp.
std::string Format(std::string_view format, std::initializer_list<Arg> args);

// Writes one stamped line; a line break is added unless the message ends
// with one. A failed write is ignored.
void WriteLine(std::string_view message);

template <typename... Args>
void Printf(std::string_view format, const Args&... args) {
  WriteLine(Format(format, {Arg(args)...}));
}

// Logs the text followed by one line break.
void Println(std::string_view text);

// Logs the text unchanged, as WriteLine does, then ends the process at
// once with exit status 1. Nothing is unwound; the only clean-up is the
// removal of the hidden new files of writes in progress (a Replacement not
// committed), so that no copy of their content is left beside its name.
[[noreturn]] void Fatal(std::string_view text);

template <typename... Args>
[[noreturn]] void Fatalf(std::string_view format, const Args&... args) {
  Fatal(Format(format, {Arg(args)...}));
}

}  // namespace sm2::log
