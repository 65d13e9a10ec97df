#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/command_line.h"
#include "common/dates.h"
#include "common/switches.h"
#include "test_machine.h"

namespace common {
namespace {

using testing_support::TestMachine;

TEST(CommandLine, SplitsAtTheFirstSlashAndUpperCases) {
  const CommandLine line = parse_command_line("  *.bak\t/s /p");
  EXPECT_EQ(line.parameters, "*.BAK");
  EXPECT_EQ(line.switches, "/S /P");
  EXPECT_EQ(parse_command_line(" c:\\dos").switches, "");
  EXPECT_EQ(parse_command_line(" /r").parameters, "");
  EXPECT_EQ(parse_command_line("   ").parameters, "");
}

// What the actions of a small table saw, each switch ended by ",", and the exit code: 9 where the reader
// refused the text.
struct SwitchesRead {
  std::string seen;
  int exit_code;
};

SwitchesRead read_with_table(TestMachine& machine, std::string_view switches) {
  std::string seen;
  const int exit_code = machine.run_as("TEST", [&](platform::Process& process) {
    auto note = [&seen](const std::string& text) {
      seen += text + ",";
      return true;
    };
    const Switch table[] = {
        {.letter = 'P', .action = [&](const SwitchValue&) { return note("P"); }},
        choice('A', "YN", [&](char given) { return note(std::string("A") + given); }),
        maybe_choice('R', "YNP", [&](char given) { return note(given ? std::string("R") + given : "R"); }),
        {.letter = 'G',
         .takes = Takes::word,
         .action = [&](const SwitchValue& value) { return note("G" + std::string(value.word)); }},
        {.letter = 'X', .action = [](const SwitchValue&) { return false; }},
        {.letter = '?', .action = [&](const SwitchValue&) { return note("?"); }, .last = true},
    };
    read_switches(process, switches, table);
    return 0;
  });
  return {seen, exit_code};
}

TEST(SwitchReader, ReadsEachSwitchOfTheTableAndRefusesAllElse) {
  TestMachine machine;
  const struct {
    std::string_view switches;
    std::string seen;
    int exit_code;
  } cases[] = {
      {"", "", 0},
      {"/P", "P,", 0},
      {"/P  /AY/RN", "P,AY,RN,", 0},
      {"/R /GA12/P", "R,GA12,P,", 0},
      {"/?Q /Q", "?,", 0},  // nothing after a final switch is read
      {"/", "", 9},
      {"/P /", "P,", 9},
      {"/P X", "P,", 9},
      {"/PX", "P,", 9},
      {"/A", "", 9},
      {"/AX", "", 9},
      {"/RQ", "", 9},
      {"/Q", "", 9},
      {"/X", "", 9},
  };
  for (const auto& c : cases) {
    const SwitchesRead read = read_with_table(machine, c.switches);
    EXPECT_EQ(read.seen, c.seen) << c.switches;
    EXPECT_EQ(read.exit_code, c.exit_code) << c.switches;
  }
}

TEST(SwitchReader, AnywhereTakesTheLetterAfterEachSlashInEitherCase) {
  bool help = false;
  bool diagnostics = false;
  bool pause = false;
  const Switch table[] = {
      flag('?', help),
      flag('D', diagnostics),
      flag('P', pause),
  };
  read_switches_anywhere(" x/d /Q y/?/", table);
  EXPECT_TRUE(help);
  EXPECT_TRUE(diagnostics);
  EXPECT_FALSE(pause);
}

TEST(FcbPattern, ExpandsStarsInNameAndExtension) {
  const struct {
    const char* name;
    const char* pattern;
    const char* prefix;
  } cases[] = {{"*.*", "???????????", ""},
               {"AB*.C", "AB??????C  ", "AB"},
               {"README", "README     ", "README     "},
               {"A?C.T*", "A?C     T??", "A"}};
  for (const auto& c : cases) {
    const FcbPattern made = make_fcb_pattern(c.name);
    EXPECT_EQ(made.text(), c.pattern) << c.name;
    EXPECT_EQ(made.prefix, c.prefix) << c.name;
  }
}

TEST(FcbPattern, MatchesKeysOfItsDirectoryOnly) {
  const FcbPattern pattern = make_fcb_pattern("*.TXT");
  EXPECT_EQ(match_key(formats::make_cat_key(4, "A.TXT"), pattern.pattern, 4), KeyMatch::matches);
  EXPECT_EQ(match_key(formats::make_cat_key(4, "A.DOC"), pattern.pattern, 4), KeyMatch::other_name);
  EXPECT_EQ(match_key(formats::make_cat_key(5, "A.TXT"), pattern.pattern, 4), KeyMatch::other_directory);
}

struct DateCase {
  int country;
  const char* text;
  int year, month, day;
  std::size_t end;
};

TEST(Dates, AreReadInTheCountrysOrder) {
  const DateCase cases[] = {{1, "1-2-95", 1995, 1, 2, 6},       {1, "12-31-89", 2089, 12, 31, 8},
                            {44, "31/12/95x", 1995, 12, 31, 8}, {46, "95-12-31", 1995, 12, 31, 8},
                            {1, "1-2-1995", 2019, 1, 2, 6},     {1, "2-29-96", 1996, 2, 29, 7},
                            {44, "29/2/0", 2000, 2, 29, 6}};
  for (const DateCase& c : cases) {
    testing_support::TestMachineOptions options;
    options.dos.country = c.country;
    TestMachine pc(options);
    pc.run_as("~DIR", [&](platform::Process& process) {
      const CountryInfo country = get_country_info(process);
      std::size_t position = 0;
      const platform::DosDateTime date{parse_date(process, c.text, position, country, date_order(country))};
      EXPECT_EQ(date.year(), c.year) << c.text;
      EXPECT_EQ(date.month(), c.month) << c.text;
      EXPECT_EQ(date.day(), c.day) << c.text;
      EXPECT_EQ(position, c.end) << c.text;
      return 0;
    });
  }
}

// A date that does not exist would pack into another one: day 45 runs over into the month.
TEST(Dates, AWrongSeparatorOrADateThatDoesNotExistIsAnInvalidParameter) {
  for (const char* text : {"12.31.95", "13-45-26", "13-1-95", "0-10-95", "10-0-95", "10-32-95", "4-31-95",
                           "2-30-96", "2-29-97", "2-29-01x"}) {
    TestMachine pc;
    const int code = pc.run_as("~DIR", [&](platform::Process& process) {
      const CountryInfo country = get_country_info(process);
      std::size_t position = 0;
      parse_date(process, text, position, country, date_order(country));
      return 0;
    });
    EXPECT_EQ(code, 9) << text;
    EXPECT_EQ(pc.screen_log(), "Invalid Parameter\r\n") << text;
  }
}

TEST(Dates, AreWrittenInFifteenCharacters) {
  const std::uint32_t evening = platform::DosDateTime::from_parts(1995, 12, 31, 13, 5, 0).packed;
  const std::uint32_t night = platform::DosDateTime::from_parts(2044, 1, 2, 0, 30, 0).packed;
  CountryInfo us{};
  us.date_format = 0;
  us.date_separator = '/';
  EXPECT_EQ(date_time_text(evening, us, "MDY"), "12/31/95  1:05p");
  EXPECT_EQ(date_time_text(night, us, "MDY"), "01/02/44 12:30a");
  EXPECT_EQ(date_time_text(0, us, "MDY"), std::string(15, ' '));
  CountryInfo sweden = us;
  sweden.twelve_hours = false;
  sweden.date_separator = '-';
  EXPECT_EQ(date_time_text(evening, sweden, "YMD"), "95-12-31 13:05 ");
  EXPECT_GT(night, evening);  // packed date-times are unsigned: 2044 comes after 1995
}

TEST(AttributeSwitches, ReadSignsLettersAndADate) {
  TestMachine pc;
  pc.run_as("~DIR", [&](platform::Process& process) {
    const CountryInfo country = get_country_info(process);
    const std::string switches = "/A:S-D1-2-95 /P";
    std::size_t position = 2;
    const AttributeSwitches read =
        parse_attribute_switches(process, "ASD", switches, position, country, date_order(country));
    EXPECT_EQ(read.values, (std::vector<std::int8_t>{0, 1, -1, 1}));
    EXPECT_EQ(read.order, (std::vector<std::uint8_t>{1, 2}));
    EXPECT_EQ(platform::DosDateTime{read.date}.day(), 2);
    EXPECT_EQ(position, 12u);
    return 0;
  });
}

TEST(AttributeSwitches, TextEndingAfterAColonIsAFormatError) {
  TestMachine pc;
  const int code = pc.run_as("~DIR", [&](platform::Process& process) {
    const CountryInfo country = get_country_info(process);
    std::size_t position = 2;
    parse_attribute_switches(process, "ASD", "/A:", position, country, date_order(country));
    return 0;
  });
  EXPECT_EQ(code, 9);
  EXPECT_EQ(pc.screen_log(), "Parameter format not correct - /A:\r\n");
}

}  // namespace
}  // namespace common
