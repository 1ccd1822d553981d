// SPDX-License-Identifier: MIT
#include "steps/run_step.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "system/error_text.h"

namespace sm2::steps {

std::string_view OutOfMemoryLine(std::string_view format, std::span<char> buffer,
                                 std::string_view cause) {
  std::size_t at = format.find("%v");
  // Without a %v the whole format goes first, the cause follows it, and nothing is left for the
  // last put.
  if (at == std::string_view::npos) at = format.size();
  std::size_t size = 0;
  auto put = [&](std::string_view part) {
    // Cut to the room left: with 250 of 256 bytes used, a 10-byte part gives 6.
    std::size_t n = std::min(part.size(), buffer.size() - size);
    std::memcpy(buffer.data() + size, part.data(), n);
    size += n;
  };
  put(format.substr(0, at));
  if (cause.empty()) {
    // The count added must not exceed the span handed over, or the unsigned subtraction in put
    // would wrap.
    size += error_text::PutSystemErrorText(ENOMEM, buffer.subspan(size));
  } else {
    put(cause);
  }
  if (at < format.size()) put(format.substr(at + 2));
  return {buffer.data(), size};
}

void EndStep(std::string_view fatalFormat, std::string_view cause) {
  // On the stack, since memory may have run out.
  std::array<char, 256> buffer;
  log::Fatal(OutOfMemoryLine(fatalFormat, buffer, cause));
}

}  // namespace sm2::steps
