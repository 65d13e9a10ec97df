/*
 * Cuts a path to its stated length and first zero, then drops its middle if it is still too long.
 */
#include "common/prompt_path.h"

namespace common {

namespace {
constexpr std::size_t WHOLE_UP_TO = 39;  // with the terminating zero
constexpr std::size_t HEAD = 3;
constexpr std::size_t TAIL = 32;
}  // namespace

std::string shortened_path(std::string_view full_path, std::size_t path_length) {
  // A length of 0 is caught first, because 0 - 1 would wrap round and keep the whole text.
  std::string_view path = full_path.substr(0, path_length == 0 ? 0 : path_length - 1);
  if (const std::size_t end = path.find('\0'); end != std::string_view::npos) path = path.substr(0, end);
  if (path_length <= WHOLE_UP_TO || path.size() <= HEAD + TAIL) return std::string(path);
  return std::string(path.substr(0, HEAD)) + "..." + std::string(path.substr(path.size() - TAIL));
}

}  // namespace common
