/*
 * Builds log messages and writes them to standard error with a local-time stamp. Format fills a
 * pattern from its arguments; Println and FatalLine both pass their text to WriteLine, which adds
 * the stamp and writes the line.
 */
#include "base/log.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "base/hex.h"

namespace sm2::log {
namespace {

constexpr std::size_t kStampLength = 20;  // "2006/01/02 15:04:05 "

void AppendStamp(std::string& line) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  int n = std::snprintf(stamp, sizeof stamp, "%04d/%02d/%02d %02d:%02d:%02d ",
                        local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                        local.tm_hour, local.tm_min, local.tm_sec);
  line.append(stamp, n > 0 ? static_cast<std::size_t>(n) : 0);
}

void AppendOperand(std::string& out, char verb, ByteSpan bytes) {
  if (verb == 'x') {
    AppendHex(out, bytes);
  } else {
    out.append(AsText(bytes));
  }
}

}  // namespace

// Arguments are used in order: %x gives hex, and other verbs copy the bytes as text. A verb
// without an argument leaves a mark such as "%!x(MISSING)", a lone % at the end is copied, and
// surplus arguments are ignored.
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

void WriteLine(std::string_view message) {
  std::string line;
  line.reserve(kStampLength + message.size() + 1);
  AppendStamp(line);
  line.append(message);
  if (message.empty() || message.back() != '\n') line.push_back('\n');
  // Stamp, text and line feed go out in one write, repeated only if a signal interrupts it before
  // anything is written.
  while (::write(STDERR_FILENO, line.data(), line.size()) < 0 && errno == EINTR) {
  }
}

void Println(std::string_view text) {
  std::string message(text);
  message.push_back('\n');
  WriteLine(message);
}

void FatalLine(std::string_view message) {
  WriteLine(message);
  // Ends the process at once, without running destructors or atexit handlers or flushing stdio
  // buffers.
  std::_Exit(1);
}

}  // namespace sm2::log
