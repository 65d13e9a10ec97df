/*
 * Feeds machine.ini text straight to the parser, with "/m" as the machine's folder, so no file or
 * folder has to be made. One test checks the values read from a good text, the other the message
 * for each kind of bad one.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host/host_fault.h"
#include "host/machine_folder.h"

namespace host {
namespace {

using ::testing::HasSubstr;

// The text mixes both kinds of line end, a comment, an empty line, and section and key names in
// either case; all must be accepted.
TEST(MachineIni, ReadsCountryDisksAndSizes) {
  const MachineConfig config = parse_machine_ini(
      "; made by hand\r\n"
      "[machine]\r\n"
      "country = 44\r\n"
      "\r\n"
      "[C]\r\n"
      "folder = C\r\n"
      "cluster = 8192\r\n"
      "size = 40M\r\n"
      "[d]\r\n"
      "Folder = /srv/ledgers\r\n"
      "cluster = 2048\r\n"
      "size = 512k\r\n"
      "[E]\n"
      "folder = disks/e\n"
      "cluster = 512\n"
      "size = 100000\n",
      "/m");
  EXPECT_EQ(config.country, 44);
  ASSERT_EQ(config.hard_disks.size(), 3u);
  // A relative folder is joined to the machine's folder, while an absolute one, as for D:, is kept
  // as it is.
  EXPECT_EQ(config.hard_disks[0].folder, "/m/C");
  EXPECT_EQ(config.hard_disks[0].size, 40u * 1024 * 1024);
  EXPECT_EQ(config.hard_disks[1].letter, 'D');
  EXPECT_EQ(config.hard_disks[1].folder, "/srv/ledgers");
  EXPECT_EQ(config.hard_disks[1].cluster, 2048u);
  // K and M count in 1024s, in either case: 512k is 524288 bytes. A size without a letter is plain
  // bytes and needn't be a multiple of the cluster, as 100000 with 512 shows.
  EXPECT_EQ(config.hard_disks[1].size, 512u * 1024);
  EXPECT_EQ(config.hard_disks[2].folder, "/m/disks/e");
  EXPECT_EQ(config.hard_disks[2].size, 100000u);
}

TEST(MachineIni, ABadFileIsOneLineThatNamesWhere) {
  const std::string good_c = "[C]\nfolder = C\ncluster = 8192\n";
  // A bad value is reported at its own line, a missing key at its section's heading, and a missing
  // section or country without a line. 65536 is a power of two, yet too large for a cluster.
  const struct {
    std::string text;
    std::string said;
  } cases[] = {
      {"[machine]\ncountry = 49\n" + good_c, "line 2: country must be 1, 44 or 46"},
      {"[machine]\ncountry = one\n" + good_c, "line 2: country"},
      {good_c, "no country"},
      {"[machine]\ncountry = 1\n", "no [C] section"},
      {"[machine]\ncountry = 1\n[C]\ncluster = 8192\n", "line 3: [C] needs folder"},
      {"[machine]\ncountry = 1\n[C]\nfolder = C\n", "line 3: [C] needs cluster"},
      {"[machine]\ncountry = 1\n[C]\nfolder = C\ncluster = 3000\n", "line 5: cluster must be a power of two"},
      {"[machine]\ncountry = 1\n[C]\nfolder = C\ncluster = 65536\n", "line 5: cluster"},
      {"[machine]\ncountry = 1\n" + good_c + "size = 40G\n", "line 6: size must be"},
      {"[machine]\ncountry = 1\n" + good_c + "size = 0\n", "line 6: size must be"},
      {"[machine]\ncountry = 1\n" + good_c + "size =\n", "line 6: size must be"},
      {"[machine]\ncountry = 1\n" + good_c + "clustr = 512\n", "line 6: unknown key CLUSTR"},
      {"[machine]\ncountry = 1\n" + good_c + "cluster = 512\n", "line 6: CLUSTER comes twice"},
      {"[machine]\ncountry = 1\n" + good_c + good_c, "line 6: [C] comes twice"},
      {"[machine]\ncountry = 1\n[B]\nfolder = B\ncluster = 512\n" + good_c, "line 3: unknown section [B]"},
      {"[machine]\ncountry = 1\n[C\n", "line 3: a section name ends with ]"},
      {"country = 1\n", "line 1: the key COUNTRY stands before any section"},
      {"[machine]\ncountry 1\n", "line 2: expected key = value"},
      {"[machine]\ncountry = 1\n[C]\nfolder =\ncluster = 512\n", "line 4: folder needs a path"},
  };
  for (const auto& bad : cases) {
    try {
      parse_machine_ini(bad.text, "/m");
      ADD_FAILURE() << "accepted:\n" << bad.text;
    } catch (const HostFault& fault) {
      EXPECT_THAT(fault.what(), HasSubstr("/m/machine.ini")) << bad.text;
      EXPECT_THAT(fault.what(), HasSubstr(bad.said)) << bad.text;
      // The message must stay on one line, even when the text at fault has several.
      EXPECT_EQ(std::string(fault.what()).find('\n'), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace host
