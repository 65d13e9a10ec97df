// The move-out and backup run told as stories to one machine: files on C:, pool diskettes on a shelf, an
// operator at the mount prompts.

#include <random>

#include "run_fixture.h"

namespace evict::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using namespace formats;

std::string text_of_size(std::size_t size) {
  static const std::string words = "ledger entry balance forward carried total account invoice ";
  std::string text;
  std::mt19937 random(7);
  while (text.size() < size) {
    text += words.substr(random() % 6 * 8, 8);
    if (random() % 11 == 0) text += std::to_string(random() % 1000) + "\r\n";
  }
  return text.substr(0, size);
}

std::string noise_of_size(std::size_t size, unsigned seed = 1) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

bool clean(const std::filesystem::path& image) {
  return std::system(("fsck.fat -n '" + image.string() + "' > /dev/null 2>&1").c_str()) == 0;
}

using Evict = RunMachine;

TEST_F(Evict, MovesATreeOutOverSeveralDiskettesAndKeepsEveryByte) {
  const std::vector<FileSpec> tree = {
      {"C:\\DOCS\\LEDGER.TXT", text_of_size(60'000), 10},
      {"C:\\DOCS\\NOISE.BIN", noise_of_size(2'000'000), 20},
      {"C:\\DOCS\\ONE.BYT", "x", 30},
      {"C:\\DOCS\\CLUSTER.DAT", text_of_size(512), 40},
      {"C:\\DOCS\\MIRROR.TXT", text_of_size(300'000), 50, CAT_DUPLEX},
  };
  files(tree);
  const int first = enrol();
  enrol();
  enrol(true);
  insert(first);

  EXPECT_EQ(evict("C:\\DOCS\\*.* /S"), 0) << log();

  for (const FileSpec& spec : tree) {
    EXPECT_EQ(pc.read(spec.path), "") << spec.path;
    EXPECT_NE(record(spec.path).ZLVDT.get(), 0u) << spec.path;
    EXPECT_EQ(restored(spec.path), spec.bytes) << spec.path;
  }
  EXPECT_THAT(log(), HasSubstr("CLUSTER  DAT        512"));
  EXPECT_THAT(log(), HasSubstr("(Not-Cmp)"));
  EXPECT_THAT(log(), HasSubstr("(Bad-Cmp)"));
  EXPECT_THAT(log(), HasSubstr("Pending backup processing ending"));
  for (int label = 1; label <= 4; ++label) EXPECT_TRUE(clean(image(label))) << label;
  // The pair holds the same pieces.
  const TBackupRec mirror = piece(record("C:\\DOCS\\MIRROR.TXT").BACKPTR);
  EXPECT_EQ(mirror.FLAGS & PIECE_DUPLEX_PENDING, 0);
  EXPECT_EQ(piece_file(3, mirror.FILEID), piece_file(4, mirror.FILEID));
  EXPECT_EQ(backups_header().PENDHEAD.get(), 0u);
  EXPECT_FALSE(pc.exists("C:\\~ZOLVE.TMP"));
}

}  // namespace
}  // namespace evict::testing
