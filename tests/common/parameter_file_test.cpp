/*
 * Runs parameter statements through the reader inside a test machine and checks the entries, the
 * error flag and the screen text that come out. The read helper makes a new machine and a new
 * ParameterFile for each text, so nothing carries over between calls, and names turns the entries
 * into short strings that show name, flag and order at once. The last test skips the machine and
 * checks the byte form of the list directly.
 */
#include <gmock/gmock.h>

#include "common/parameter_file.h"
#include "formats/monitor_block.h"
#include "test_machine.h"

namespace common {
namespace {

using ::testing::HasSubstr;

struct Outcome {
  std::vector<IgnoreEntry> entries;
  bool in_error = false;
  std::string output;
};

Outcome read(std::string_view text) {
  testing_support::TestMachine machine;
  Outcome outcome;
  machine.run_as("~ZOLVE", [&](platform::Process& process) {
    ParameterFile file;
    read_statements(statement_lines(text), file);
    // The reader collects its messages in the file object; writing them here puts them in the
    // screen log, which is read after the program has ended.
    for (const std::string& message : file.messages) process.write_line(message);
    outcome.entries = file.entries;
    outcome.in_error = file.in_error;
    return 0;
  });
  outcome.output = machine.screen_log();
  return outcome;
}

std::vector<std::string> names(const Outcome& outcome) {
  std::vector<std::string> result;
  for (const IgnoreEntry& entry : outcome.entries)
    result.push_back(entry.name + "=" + std::to_string(entry.flag));
  return result;
}

// A keyword without a name adds nothing and is no error, text after the name is ignored, and a
// repeated name is kept twice. The 1Ah byte ends the text, so LOST is never seen.
TEST(ParameterFile, StatementsInAnyCaseAndShortFormsAddEntriesInFileOrder) {
  const Outcome outcome = read(
      "* comment\r\nignprog setup\r\nIGNOREZOLVED PKZIP\r\n\r\n   \r\nIgnZlvd SCAN\r\nIGNPROG\r\n"
      "IgnoreProgram  UPDT      From Microsoft, used when installing Windows\r\nIGNPROG SETUP\x1a IGNPROG "
      "LOST");
  EXPECT_FALSE(outcome.in_error);
  EXPECT_THAT(names(outcome), ::testing::ElementsAre("SETUP=2", "PKZIP=1", "SCAN=1", "UPDT=2", "SETUP=2"));
}

TEST(ParameterFile, ALastLineWithoutCarriageReturnCounts) {
  EXPECT_THAT(names(read("IGNPROG A\r\nIGNPROG B")), ::testing::ElementsAre("A=2", "B=2"));
}

// The leading space stops the asterisk from marking a comment, and a tab does not separate a
// keyword from its name.
TEST(ParameterFile, EveryBadLineIsReportedAndTheRestIsStillRead) {
  const Outcome outcome = read(" * NOT A COMMENT\r\nIGNPROG NINELETTR\r\nIGNPROG\tTAB\r\nIGNPROG GOOD\r\n");
  EXPECT_TRUE(outcome.in_error);
  EXPECT_THAT(outcome.output, HasSubstr(" * NOT A COMMENT\r\nInvalid Parameter in Previous Statement\r\n"));
  EXPECT_THAT(outcome.output,
              HasSubstr("Invalid Program name - NINELETTR Length must be <= 8 characters.\r\n"));
  EXPECT_THAT(outcome.output, HasSubstr("IGNPROG\tTAB\r\nInvalid Parameter in Previous Statement\r\n"));
  EXPECT_THAT(names(outcome), ::testing::ElementsAre("GOOD=2"));
}

TEST(ParameterFile, TheCollectionAreaHolds341EightLetterNames) {
  std::string text;
  // N and a seven-digit number make exactly eight characters, the longest name accepted. The 342nd
  // statement is the one that finds no room.
  for (int i = 0; i < 342; ++i) text += "IGNPROG N" + std::to_string(1000000 + i) + "\r\n";
  const Outcome outcome = read(text);
  EXPECT_EQ(outcome.entries.size(), 341u);
  EXPECT_THAT(outcome.output, HasSubstr("Heap storage exhausted\r\n"));
}

TEST(ParameterFile, IgnoreEntriesMatchTheOwnerNameExactly) {
  // The length byte counts a closing zero when the name is shorter than eight: SCAN gives 5, four
  // letters, 0 and the flag. Eight letters leave no zero, so the length is 8.
  const std::vector<std::uint8_t> bytes = ignore_list_bytes({{"SCAN", 2}, {"ABCDEFGH", 1}});
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{5, 'S', 'C', 'A', 'N', 0, 2, 8, 'A', 'B', 'C', 'D', 'E', 'F',
                                              'G', 'H', 1}));
}

}  // namespace
}  // namespace common
