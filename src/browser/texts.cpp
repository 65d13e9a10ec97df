#include "browser/texts.h"

#include <cctype>

#include "browser/frame.h"
#include "browser/print_run.h"

namespace browser {

std::string lower_case(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return result;
}

}  // namespace browser
