#include "steps/run_step.h"

#include <cctype>
#include <cerrno>
#include <cstring>

namespace sm2::steps {

std::string_view OutOfMemoryLine(std::string_view format, std::span<char> buffer) {
  const char* text = ::strerrordesc_np(ENOMEM);
  std::string_view cause = text != nullptr ? text : "errno 12";
  std::size_t at = format.find("%v");
  if (at == std::string_view::npos) at = format.size();
  std::size_t size = 0;
  auto put = [&](std::string_view part) {
    std::size_t n = std::min(part.size(), buffer.size() - size);
    std::memcpy(buffer.data() + size, part.data(), n);
    size += n;
  };
  put(format.substr(0, at));
  std::size_t causeAt = size;
  put(cause);
  // Error texts start in lower case, as SystemErrorText gives them.
  if (causeAt < size) {
    buffer[causeAt] = static_cast<char>(std::tolower(static_cast<unsigned char>(buffer[causeAt])));
  }
  if (at < format.size()) put(format.substr(at + 2));
  return {buffer.data(), size};
}

}  // namespace sm2::steps
