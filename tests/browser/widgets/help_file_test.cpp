/*
 * Checks how help text becomes topics: parsing, lookup by context number, keyword search, the
 * wording of errors and reading from disk. Some tests use the text that help_file_text() returns,
 * while small handwritten samples cover layout rules and damage. The last test goes through a test
 * machine, where the file's place depends on the path of the running program.
 */
#include "browser/widgets/help_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "browser/widgets/help_text.h"
#include "test_machine.h"

namespace browser::widgets {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using namespace std::literals;

// A parse failure is thrown with its message, so a test stops there instead of reading an empty
// result.
HelpFile shipped() {
  auto file = HelpFile::parse(help_file_text());
  if (!file) throw std::runtime_error(file.error());
  return std::move(*file);
}

std::vector<std::string> titles_found(const HelpFile& file, std::string_view key) {
  std::vector<std::string> titles;
  for (const KeywordMatch& match : file.search(key))
    titles.push_back(match.keyword + " / " + match.topic->title);
  return titles;
}

TEST(HelpFile, HasATopicWithKeywordsAndTextForEveryContextOfTheBrowser) {
  const HelpFile file = shipped();
  const int contexts[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 21, 22, 23, 24, 25, 26, 27, 100};
  for (const int context : contexts) {
    const HelpTopic& topic = file.topic_for(context);
    // topic_for() falls back to topic 100 for an unknown number, so this comparison is what
    // exposes a missing topic: without topic 5 the answer would carry 100.
    EXPECT_EQ(topic.context, context);
    EXPECT_FALSE(topic.title.empty()) << context;
    EXPECT_FALSE(topic.keywords.empty()) << context;
    EXPECT_GT(topic.text.size(), 200u) << context;
  }
  // With the loop above, equal counts mean that the file holds no topic beyond these 20.
  EXPECT_EQ(file.topics().size(), std::size(contexts));
  EXPECT_EQ(file.topic_for(13).context, 100);
  EXPECT_EQ(file.topic_for(0).context, 100);
}

TEST(HelpFile, IsPlainDosTextThatJoinsTheLinesOfAParagraph) {
  const std::string_view text = help_file_text();
  // A byte of 0x80 or more fails whether char is signed or not: it is then negative or above 0x7E.
  for (const char c : text) EXPECT_TRUE(c == '\r' || c == '\n' || (c >= ' ' && c < 0x7F)) << int(c);
  EXPECT_THAT(std::string(text), HasSubstr(".\r\n"));
  EXPECT_EQ(std::string(text).find("\n\n"), std::string::npos);

  // This sample uses bare line feeds, which the parser takes too. Between the double semicolons
  // stands an empty keyword, which is dropped.
  const HelpFile file = *HelpFile::parse(
      "; a note\n#100 Overview\nkeywords: One; Two ;; Three\nfirst line\nsecond line\n\n"
      "A list:\n- one item\n- another\n#7 Columns\nkeywords: Columns\n");
  EXPECT_EQ(file.topics()[0].keywords, (std::vector<std::string>{"One", "Two", "Three"}));
  // A single line end becomes a space, a blank line parts paragraphs, and a line that begins with
  // a dash stays on its own.
  EXPECT_EQ(file.topics()[0].text, "first line second line\n\nA list:\n- one item\n- another");
  EXPECT_EQ(file.topics()[1].title, "Columns");
  EXPECT_EQ(file.topics()[1].text, "");
}

TEST(HelpFile, KeywordSearchListsKeywordsThatBeginWithTheKeyBeforeThoseThatHoldIt) {
  const HelpFile file = shipped();
  const auto found = titles_found(file, "PRINT");
  ASSERT_FALSE(found.empty());
  EXPECT_EQ(found.front(), "Print / The File menus");
  EXPECT_THAT(found, ::testing::Contains("Printing / Printing"));
  EXPECT_THAT(found, ::testing::Contains("Cancel printing / Printing"));
  // From the front up to this entry each hit must begin with Print; the key in capitals also shows
  // that case does not count.
  const auto first_inside = std::ranges::find(found, "Cancel printing / Printing");
  for (auto it = found.begin(); it != first_inside; ++it) EXPECT_THAT(*it, StartsWith("Print"));

  EXPECT_THAT(titles_found(file, "files accesed"), ::testing::ElementsAre("Files Accesed / Stats Options"));
  EXPECT_TRUE(file.search("no such word").empty());

  // An empty key matches every keyword, so the hits must equal the sum over the topics.
  std::size_t keywords = 0;
  for (const HelpTopic& topic : file.topics()) keywords += topic.keywords.size();
  EXPECT_EQ(file.search("").size(), keywords);
}

TEST(HelpFile, ADamagedFileSaysWhereAndWhy) {
  const struct {
    std::string_view text;
    // Only the start of the message is compared. It reads on from the words "is damaged" in the
    // message of read_help_file().
    std::string_view error;
  } cases[] = {
      {"#100 Overview\ntext\n", "at line 2: the line after a topic's title must name its keywords"},
      {"#100 Overview\nkeywords: a\n#x1 Bad\n", "at line 3: a topic must begin with \"#\", its number"},
      {"#100\nkeywords: a\n", "at line 1: a topic must begin"},
      {"#100 A\nkeywords: a\n#100 B\nkeywords: b\n", "at line 3: a second topic for context 100"},
      {"#99999 A\nkeywords: a\n", "at line 1: a topic must begin"},
      {"stray words\n#100 A\nkeywords: a\n", "at line 1: text stands before the first topic"},
      {"#100 A\nkeywords: a\nbin\0ary\n"sv, "at line 3: it is not text"},
      {"#100 A\n", "at line 1: the last topic names no keywords"},
      {"#12 Printing\nkeywords: a\n", "at its end: it has no topic 100"},
      {"", "at its end: it has no topic 100"},
  };
  for (const auto& c : cases) {
    const auto file = HelpFile::parse(c.text);
    ASSERT_FALSE(file) << c.text;
    EXPECT_THAT(file.error(), StartsWith(std::string(c.error))) << c.text;
  }
}

TEST(HelpFile, IsReadFromTheDirectoryOfTheProgram) {
  testing_support::TestMachine machine;
  machine.run_as("MAKEDIR", [](platform::Process& process) {
    return process.calls().make_directory("C:\\~ZOLVE") ? 0 : 1;
  });
  const auto read = [&] {
    // Stays in place if the program never starts, so the failure reads "not run" and not like a
    // read error.
    std::expected<HelpFile, std::string> result = std::unexpected(std::string("not run"));
    machine.run_as("~ZOLVE\\ZBROWSE", [&](platform::Process& process) {
      result = read_help_file(process);
      return 0;
    });
    return result;
  };

  EXPECT_EQ(read().error(), "The help file C:\\~ZOLVE\\~ZBROWSE.HLP cannot be opened.");
  machine.write("C:\\~ZBROWSE.HLP", help_file_text());
  EXPECT_FALSE(read()) << "only the program's own directory counts";

  machine.write("C:\\~ZOLVE\\~ZBROWSE.HLP", "#100 Overview\nkeywords: a\n#100 Again\n");
  EXPECT_EQ(read().error(),
            "The help file C:\\~ZOLVE\\~ZBROWSE.HLP is damaged at line 3: a second topic for context 100.");

  machine.write("C:\\~ZOLVE\\~ZBROWSE.HLP", help_file_text());
  const auto file = read();
  ASSERT_TRUE(file) << file.error();
  EXPECT_EQ(file->topics().size(), shipped().topics().size());
}

}  // namespace
}  // namespace browser::widgets
