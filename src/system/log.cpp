// SPDX-License-Identifier: MIT
#include "system/log.h"

#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "base/hex.h"
#include "system/new_file.h"

namespace sm2::log {
namespace {

// Writes "2006/01/02 15:04:05 " for now; returns its length.
std::size_t FormatStamp(char (&stamp)[32]) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  int n = std::snprintf(stamp, sizeof stamp, "%04d/%02d/%02d %02d:%02d:%02d ", local.tm_year + 1900,
                        local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return n > 0 ? std::min(static_cast<std::size_t>(n), sizeof stamp - 1) : 0;
}

void AppendOperand(std::string& out, char verb, ByteSpan bytes) {
  if (verb == 'x') {
    AppendHex(out, bytes);
  } else {
    out.append(AsText(bytes));
  }
}

}  // namespace

std::string Format(std::string_view format, std::initializer_list<Arg> args) {
  std::string out;
  out.reserve(format.size());
  const Arg* next = args.begin();
  for (std::size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    if (c != '%' || i + 1 == format.size()) {
      out.push_back(c);
      continue;
    }
    char verb = format[++i];
    if (verb == '%') {
      out.push_back('%');
    } else if (next == args.end()) {
      out.append("%!").push_back(verb);
      out.append("(MISSING)");
    } else {
      AppendOperand(out, verb, (next++)->Bytes());
    }
  }
  return out;
}

namespace {

// One writev, so the line still reaches standard error in one piece, and
// no allocation, so that a fatal line can be logged when memory ran out.
// A line that cannot be written (standard error closed, a pipe whose
// reader is gone) is dropped.
void WriteParts(std::string_view message, bool addLineFeed) {
  char stamp[32];
  char lineFeed[] = "\n";
  iovec parts[] = {{stamp, FormatStamp(stamp)},
                   {const_cast<char*>(message.data()), message.size()},
                   {lineFeed, addLineFeed ? std::size_t{1} : 0}};
  while (::writev(STDERR_FILENO, parts, 3) < 0 && errno == EINTR) {
  }
}

}  // namespace

void WriteLine(std::string_view message) {
  WriteParts(message, message.empty() || message.back() != '\n');
}

// Allocates nothing either: the run logs these lines between its steps,
// outside any step's guard against a failed allocation.
void Println(std::string_view text) { WriteParts(text, true); }

void Fatal(std::string_view text) {
  WriteLine(text);
  // The process ends without unwinding: the hidden new files of writes
  // still in progress go here, as they would on an ending signal.
  files::RemovePendingNewFiles();
  std::_Exit(1);
}

}  // namespace sm2::log
