#include <gtest/gtest.h>

#include "resident/full_path.h"

namespace resident {
namespace {

struct PathCase {
  const char* cds;
  std::size_t root;
  const char* path;
  const char* full;  // nullptr: not tracked
};

class FullPath : public ::testing::TestWithParam<PathCase> {};

TEST_P(FullPath, IsBuiltFromTheCurrentDirectoryAndThePath) {
  const PathCase& c = GetParam();
  const auto full = build_full_path(c.cds, c.root, c.path);
  if (c.full == nullptr)
    EXPECT_FALSE(full) << *full;
  else
    EXPECT_EQ(full.value_or("<none>"), c.full);
}

const std::string LONG_NAME(80, 'A');

INSTANTIATE_TEST_SUITE_P(Cases, FullPath,
                         ::testing::Values(PathCase{"C:\\A\\B", 2, "..\\X.TXT", "C:\\A\\X.TXT"},
                                           PathCase{"C:\\", 2, "X.TXT", "C:\\X.TXT"},
                                           PathCase{"C:\\A", 2, "\\\\B//C\\X", "C:\\B/C\\X"},
                                           PathCase{"C:\\A", 2, "./X", "C:\\A\\./X"},
                                           PathCase{"C:\\WORK", 7, "\\A.TXT", "C:\\WORK\\A.TXT"},
                                           PathCase{"C:\\WORK\\SUB", 7, "..\\..\\A.TXT", nullptr},
                                           PathCase{"C:\\", 2, "..\\A", nullptr},
                                           PathCase{"C:\\", 2, LONG_NAME.c_str(), nullptr}));

}  // namespace
}  // namespace resident
