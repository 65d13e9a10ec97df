#include <gtest/gtest.h>

#include <string>

#include "common/prompt_path.h"

namespace common {
namespace {

TEST(PathShortening, ShowsThirtyEightCharactersWholeAndShortensLonger) {
  const std::string fits = "C:\\" + std::string(35, 'F');
  EXPECT_EQ(shortened_path(fits, fits.size() + 1), fits);
  const std::string longer = "C:\\" + std::string(35, 'F') + "X";
  EXPECT_EQ(shortened_path(longer, longer.size() + 1), "C:\\..." + longer.substr(longer.size() - 32));
}

TEST(PathShortening, ReadsThePathFromTheZeroTerminatedFieldOfTheSharedBlock) {
  const std::string path = "C:\\DIRECTORY\\SUBDIRECTORY\\DEEPER\\STILL\\LEDGERS.DAT";  // 50 characters
  std::string field = path + '\0';
  field.resize(80, 'Z');
  EXPECT_EQ(shortened_path(field, path.size() + 1), "C:\\...RECTORY\\DEEPER\\STILL\\LEDGERS.DAT");
  // A length that says more than the field holds shows the path up to its zero, and never reads past it.
  EXPECT_EQ(shortened_path("C:\\SHORT.TXT" + std::string(1, '\0') + std::string(67, 'Z'), 60),
            "C:\\SHORT.TXT");
  EXPECT_EQ(shortened_path(field, 200), "C:\\...RECTORY\\DEEPER\\STILL\\LEDGERS.DAT");
  EXPECT_EQ(shortened_path(field, 0), "");
}

}  // namespace
}  // namespace common
