// The browser's link: the monitor found by its signature, the checks before the browser may run, and the
// catalogue read by drive index.

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <gmock/gmock.h>

#include "browser/link.h"
#include "browser_fixture.h"
#include "monitor_stand_in.h"

namespace browser_testing {
namespace {

using browser::BrowserStop;
using browser::MonitorLink;
using platform::Process;

// Fixture for the link's tests. Its members are public because the failure cases below are plain
// lambdas outside the class, which could not reach the protected members of BrowserMachine.
class Link : public BrowserMachine {
 public:
  formats::TMonitorBlock& monitor() { return block(); }
  std::filesystem::path host(const std::string& name) { return machine.folder('C') / name; }

  // Replaces every occurrence of `from` in a file of C:, through DOS (the monitor is not tracking, so
  // it writes no buffered copy of the block back over the change).
  void patch(const std::string& name, const std::string& from, const std::string& to) {
    // The new text is written over the old in place, so both must have the same length for the
    // rest of the file to keep its layout. The places are all collected before the first write.
    const std::string bytes = machine.read(name);
    std::vector<std::size_t> places;
    for (std::size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + 1))
      places.push_back(at);
    // Text that is not found fails the test here, so a case cannot go on with an unchanged file.
    ASSERT_FALSE(places.empty());
    const int patched = machine.run_as("TEST", [&](Process& process) {
      const auto handle = process.calls().open(name, 0x42);
      if (!handle) return 1;
      for (const std::size_t at : places) {
        (void)process.calls().seek(*handle, static_cast<std::int32_t>(at), platform::SeekFrom::start);
        (void)process.calls().write(*handle, to);
      }
      return process.calls().close(*handle) ? 0 : 2;
    });
    ASSERT_EQ(patched, 0);
  }

  BrowserStop connect_failure() {
    // The starting value stands for a connection that succeeded. It matches no expected message or
    // code, so a check that fails to stop the browser shows up as a mismatch.
    BrowserStop stop{"connected", -1};
    machine.run_as("ZBROWSE", [&](Process& process) {
      MonitorLink link(process, dpmi);
      if (const auto connected = link.ConnectMonitor(); !connected) stop = connected.error();
      return 0;
    });
    return stop;
  }
};

// The control record's bytes as they lie in the data file: the all-zero key, then its kind.
const std::string CONTROL_RECORD_START = std::string(13, '\0') + "C";

// One way for the connection to fail: what to break, and the message and exit code that must
// follow. The description also becomes the test's name.
struct FailureCase {
  const char* what;
  std::function<void(Link&)> arrange;
  std::string text;
  int exit_code;
};

// Exit code 8 means no monitor, 7 a Gendate that differs, and 5 a file that cannot be opened or
// read. Each case breaks one thing and leaves the rest whole, so the expected message can come
// only from the check concerned.
const std::vector<FailureCase> FAILURES = {
    {"no monitor", [](Link&) {}, "~ZOLVE is Not Active", 8},
    {"monitor of another build", [](Link& t) { t.monitor().GENDATE.assign("94/01/01"); },
     "This programs Gendate 95/12/12 <> ~ZOLVE Gendate 94/01/01", 7},
    {"backups file gone",
     [](Link& t) { std::filesystem::rename(t.host("ZOLVE/~BACKUPS.CTL"), t.host("ZOLVE/KEPT.CTL")); },
     "Error 2 Opening C:\\ZOLVE\\~BACKUPS.CTL", 5},
    {"disks file gone",
     [](Link& t) { std::filesystem::rename(t.host("ZOLVE/~DISKS.CTL"), t.host("ZOLVE/KEPT.CTL")); },
     "Error 2 Opening C:\\ZOLVE\\~DISKS.CTL", 5},
    {"catalogue gone from both places",
     [](Link& t) { std::filesystem::rename(t.host("~ZOLVE.IDX"), t.host("KEPT.IDX")); },
     "Error 10002 Opening ~ZOLVE Database on C", 5},
    {"first record not the control record",
     [](Link& t) { t.patch("C:\\~ZOLVE.DAT", CONTROL_RECORD_START, std::string(13, '\0') + "X"); },
     "Error 0 Reading ~ZOLVE database on C", 5},
    {"catalogue of another build", [](Link& t) { t.patch("C:\\~ZOLVE.DAT", "95/12/12", "94/01/01"); },
     "Gendate mismatch ~DISKS.CTL Gendate(95/12/12) <> C:\\~zolve Gendate(94/01/01)", 7},
};

// Joins the Link fixture to the table, so that each row runs as a test on its own machine.
class LinkFailure : public Link, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(LinkFailure, ShowsItsMessageAndEndsWithItsCode) {
  const FailureCase& c = GetParam();
  // Every other case needs an active monitor first. The damage is done after activation, so it is
  // the browser's connection that meets it and not the monitor's start.
  if (std::string(c.what) != "no monitor") start({});
  c.arrange(*this);
  const BrowserStop stop = connect_failure();
  EXPECT_EQ(stop.text, c.text);
  EXPECT_EQ(stop.exit_code, c.exit_code);
}

// GoogleTest does not accept blanks in a parameter's name, so "no monitor" becomes "nomonitor".
// Two descriptions that differ only in blanks or punctuation would collide.
INSTANTIATE_TEST_SUITE_P(EachCheck, LinkFailure, ::testing::ValuesIn(FAILURES), [](const auto& info) {
  std::string name = info.param.what;
  std::erase_if(name, [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); });
  return name;
});

TEST_F(Link, FindsTheMonitorPastAnotherResidentAndReleasesThatOnesSelector) {
  start({});
  // Another program answers every id below the monitor's, with a block that is not the monitor's.
  const std::uint8_t monitor_id = block().MPXID;
  int asked = 0;
  // The interrupt 2Fh handler is hooked after the monitor's activation, so it sees the browser's
  // calls first.
  common::testing::hook_int2f(*machine.dos, 0x00E0'0000,
                              [&](platform::Registers& registers, const auto& pass_on) {
                                const std::uint8_t id = static_cast<std::uint8_t>(registers.ax >> 8);
                                // AH holds the id and AL 0 asks whether that id is installed. AL =
                                // FFh answers yes, with ES:DI pointing at a block that lacks the
                                // monitor's signature, so the search has to go on.
                                if ((registers.ax & 0xFF) == 0 && id >= 0xC0 && id < monitor_id) {
                                  ++asked;
                                  registers.ax = static_cast<std::uint16_t>(registers.ax | 0xFF);
                                  registers.es = 0x0040;
                                  registers.di = 0;
                                  return;
                                }
                                // Everything else must reach the earlier handlers, or the monitor
                                // could not answer for its own id.
                                pass_on(registers);
                              });
  as_browser([&](MonitorLink& link) {
    EXPECT_EQ(link.monitor_block().MPXID, monitor_id);
    EXPECT_EQ(link.drive_letters(), "C");
    EXPECT_EQ(link.installation_directory(), "C:\\ZOLVE\\");
    EXPECT_EQ(link.catalogue_name(1), "C:\\~zolve");
  });
  // The search begins at C0h and asks each id once: for a monitor at C2h the count would be 2.
  EXPECT_EQ(asked, monitor_id - 0xC0);
}

// as_browser() has already connected once, so the call in the body is the second.
TEST_F(Link, ASecondConnectReturnsTheSameBlockWithoutSearchingOrOpeningAgain) {
  start({});
  as_browser([&](MonitorLink& link) {
    const std::uint16_t backups = link.backups_handle();
    const auto again = link.ConnectMonitor();
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(link.searches(), 1);
    EXPECT_EQ(link.backups_handle(), backups);
  });
}

TEST_F(Link, ReadsADirectorysRecordsByItsNumberAndOneRecordByItsKey) {
  start({directory(0, "DOCS", 5), file(5, "A.TXT"), file(5, "B.TXT"), file(6, "C.TXT")});
  as_browser([&](MonitorLink& link) {
    formats::TCatRec record{};
    // A key of the directory's number alone finds the first record under that number, and
    // NextRecord() goes on from there in key order. The full key, number and name, finds one
    // record exactly.
    const auto key = browser::directory_key(5);
    ASSERT_EQ(link.SearchRecord(1, record, key), keyfile::KEY_OK);
    EXPECT_EQ(browser::display_name(record.DATKEY), "A.TXT");
    ASSERT_EQ(link.NextRecord(1, record), keyfile::KEY_OK);
    EXPECT_EQ(browser::display_name(record.DATKEY), "B.TXT");
    const formats::TCatKey exact = formats::make_cat_key(6, "C.TXT");
    EXPECT_EQ(link.SearchRecord(1, record, platform::bytes_of(exact)), keyfile::KEY_OK);
    EXPECT_EQ(record.DATKEY, exact);
  });
}

// Index and data file are moved together, and only after the monitor is active. The name reported
// then carries the installation directory, and a search shows that the catalogue there is really
// open.
TEST_F(Link, ACatalogueMissingFromTheRootIsOpenedInTheInstallationDirectoryOfThatDrive) {
  start({directory(0, "DOCS", 5)});
  for (const char* ext : {".IDX", ".DAT"})
    std::filesystem::rename(host(std::string("~ZOLVE") + ext), host(std::string("ZOLVE/~ZOLVE") + ext));
  as_browser([&](MonitorLink& link) {
    EXPECT_EQ(link.catalogue_name(1), "C:\\ZOLVE\\~zolve");
    formats::TCatRec record{};
    EXPECT_EQ(link.SearchRecord(1, record, browser::directory_key(0)), keyfile::KEY_OK);
  });
}

// An FCB name has 8 characters and 3 more without the dot, padded with blanks. A "*" fills the
// rest of its part with "?", and the prefix ends before the first "?": "A.T*" gives "A", seven
// blanks and "T".
TEST(NameRoutines, FcbFormsPrefixesAndRounding) {
  struct Case {
    std::string name, fcb, prefix;
  };
  for (const Case& c : std::vector<Case>{{"README.TXT", "README  TXT", "README  TXT"},
                                         {"DOS", "DOS        ", "DOS        "},
                                         {"*.C", "????????C  ", ""},
                                         {"AB*.*", "AB?????????", "AB"},
                                         {"A.T*", "A       T??", "A       T"}}) {
    const browser::FcbName result = browser::ToFcbName(c.name);
    EXPECT_EQ(result.fcb, c.fcb) << c.name;
    EXPECT_EQ(result.prefix, c.prefix) << c.name;
  }
  // Rounds up to the next multiple, while 0 and exact multiples stay as they are.
  EXPECT_EQ(browser::RoundUpToMultiple(1, 32768), 32768);
  EXPECT_EQ(browser::RoundUpToMultiple(32768, 32768), 32768);
  EXPECT_EQ(browser::RoundUpToMultiple(0, 8192), 0);
  std::string text = "NAME    ";
  browser::TrimTrailingBlanks(text);
  EXPECT_EQ(text, "NAME");
}

}  // namespace
}  // namespace browser_testing
