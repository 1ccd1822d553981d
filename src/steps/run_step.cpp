// SPDX-License-Identifier: MIT
#include "steps/run_step.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "system/error_text.h"

namespace sm2::steps {

std::string_view OutOfMemoryLine(std::string_view format, std::span<char> buffer) {
  std::size_t at = format.find("%v");
  if (at == std::string_view::npos) at = format.size();
  std::size_t size = 0;
  auto put = [&](std::string_view part) {
    std::size_t n = std::min(part.size(), buffer.size() - size);
    std::memcpy(buffer.data() + size, part.data(), n);
    size += n;
  };
  put(format.substr(0, at));
  size += error_text::PutSystemErrorText(ENOMEM, buffer.subspan(size));
  if (at < format.size()) put(format.substr(at + 2));
  return {buffer.data(), size};
}

}  // namespace sm2::steps
