/*
 * Turns the help text into a checked list of topics and finds topics in it by context or by
 * keyword. The reader collects the whole file in memory and hands it to the parser, which goes
 * through it once, line by line, and stops at the first fault with a phrase that the reader builds
 * into its own sentence. Lookups and searches return references and pointers into the parsed
 * object's topic list, so that object must outlive them.
 */
#include "browser/widgets/help_file.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <set>

#include "common/dos_helpers.h"
#include "platform/dos/process.h"

namespace browser::widgets {

namespace {

// The carriage return is stripped too, so lines with DOS ends and plain ones parse alike. The
// result is a view into the caller's text, empty for a blank line.
std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// Folds A to Z alone, whatever the locale; other bytes stay as they are.
std::string lower(std::string_view text) {
  std::string result(text);
  for (char& c : result)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return result;
}

std::string damaged(std::size_t line, std::string_view why) {
  return "at line " + std::to_string(line) + ": " + std::string(why);
}

// "#21 The File menus": the context and the title.
std::expected<HelpTopic, std::string> topic_heading(std::string_view line, std::size_t number) {
  HelpTopic topic;
  const char* end = line.data() + line.size();
  // from_chars skips no blanks, so "# 21" fails at once, while "#-5" and "#70000" parse and then
  // fail the range check. For "#21" alone rest equals end, which must be tested before *rest is
  // read.
  const auto [rest, error] = std::from_chars(line.data() + 1, end, topic.context);
  if (error != std::errc() || topic.context < 0 || topic.context > 0xFFFF || rest == end || *rest != ' ')
    return std::unexpected(damaged(number, "a topic must begin with \"#\", its number and its title"));
  topic.title = std::string(trimmed(std::string_view(rest, end)));  // the line is trimmed: never empty
  return topic;
}

std::expected<std::vector<std::string>, std::string> keyword_line(std::string_view line, std::size_t number) {
  constexpr std::string_view LABEL = "keywords:";
  if (!line.starts_with(LABEL))
    return std::unexpected(damaged(number, "the line after a topic's title must name its keywords"));
  std::vector<std::string> keywords;
  // Empty entries are dropped: "keywords: copy; ;files;" gives "copy" and "files". A label with
  // nothing after it is accepted and leaves a topic that no search finds.
  for (std::string_view rest = line.substr(LABEL.size()); !rest.empty();) {
    const auto separator = rest.find(';');
    const std::string_view keyword = trimmed(rest.substr(0, separator));
    if (!keyword.empty()) keywords.emplace_back(keyword);
    rest = separator == std::string_view::npos ? std::string_view{} : rest.substr(separator + 1);
  }
  return keywords;
}

// Joins the lines of each paragraph; a blank line ends a paragraph and "- " starts a list item.
void add_text_line(std::string& text, std::string_view line, bool& paragraph_ended) {
  if (line.empty()) {
    paragraph_ended = true;
    return;
  }
  // The blank line is tested first, so a list item after one starts a new paragraph. Without one,
  // "Intro:", "- one", "more" become "Intro:", a line break and "- one more".
  if (!text.empty()) text += paragraph_ended ? "\n\n" : line.starts_with("- ") ? "\n" : " ";
  text += line;
  paragraph_ended = false;
}

}  // namespace

std::expected<HelpFile, std::string> HelpFile::parse(std::string_view text) {
  HelpFile file;
  std::set<int> contexts;
  bool expect_keywords = false;
  bool paragraph_ended = false;
  std::size_t number = 0;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = trimmed(text.substr(start, end - start));
    start = end + 1;
    ++number;
    if (line.find('\0') != std::string_view::npos) return std::unexpected(damaged(number, "it is not text"));
    // Comment lines are dropped before the state is looked at, so one may stand between a title
    // and its keywords, and one inside a paragraph does not end it.
    if (line.starts_with(';')) continue;

    // Tested before the heading and text cases: directly after a title even a blank line or
    // another heading is an error.
    if (expect_keywords) {
      auto keywords = keyword_line(line, number);
      if (!keywords) return std::unexpected(keywords.error());
      file.topics_.back().keywords = std::move(*keywords);
      expect_keywords = false;
      paragraph_ended = false;
    } else if (line.starts_with('#')) {
      auto topic = topic_heading(line, number);
      if (!topic) return std::unexpected(topic.error());
      if (!contexts.insert(topic->context).second)
        return std::unexpected(
            damaged(number, "a second topic for context " + std::to_string(topic->context)));
      file.topics_.push_back(std::move(*topic));
      expect_keywords = true;
    } else if (!file.topics_.empty()) {
      add_text_line(file.topics_.back().text, line, paragraph_ended);
    } else if (!line.empty()) {
      return std::unexpected(damaged(number, "text stands before the first topic"));
    }
  }
  if (expect_keywords) return std::unexpected(damaged(number, "the last topic names no keywords"));
  // topic_for relies on this check: it dereferences the fallback topic without testing for it. It
  // also means that a parsed file has at least one topic.
  if (!contexts.contains(HELP_FALLBACK_CONTEXT))
    return std::unexpected("at its end: it has no topic " + std::to_string(HELP_FALLBACK_CONTEXT));
  return file;
}

const HelpTopic& HelpFile::topic_for(int context) const {
  const auto found = std::ranges::find(topics_, context, &HelpTopic::context);
  if (found != topics_.end()) return *found;
  return *std::ranges::find(topics_, HELP_FALLBACK_CONTEXT, &HelpTopic::context);
}

std::vector<KeywordMatch> HelpFile::search(std::string_view key) const {
  const std::string wanted = lower(trimmed(key));
  std::vector<KeywordMatch> beginning;
  std::vector<KeywordMatch> inside;
  for (const HelpTopic& topic : topics_) {
    for (const std::string& keyword : topic.keywords) {
      // An empty key is found at position 0 of every keyword, so all of them land in the first
      // list. With the key "file", "File menu" matches at 0 and "Copy files" at 5.
      const auto at = lower(keyword).find(wanted);
      if (at == 0) beginning.push_back({keyword, &topic});
      if (at != 0 && at != std::string::npos) inside.push_back({keyword, &topic});
    }
  }
  const auto alphabetical = [](const KeywordMatch& a, const KeywordMatch& b) {
    return lower(a.keyword) < lower(b.keyword);
  };
  // Stable, so a keyword shared by several topics keeps those topics in file order.
  std::ranges::stable_sort(beginning, alphabetical);
  std::ranges::stable_sort(inside, alphabetical);
  beginning.insert(beginning.end(), inside.begin(), inside.end());
  return beginning;
}

std::expected<HelpFile, std::string> read_help_file(const platform::Process& process) {
  const std::string path = common::get_program_dir(process) + "\\" + std::string(HELP_FILE_NAME);
  const auto handle = common::open_file_read(process, path);
  if (!handle) return std::unexpected("The help file " + path + " cannot be opened.");
  std::string text;
  std::array<std::uint8_t, 4096> chunk{};
  for (;;) {
    const auto count = process.calls().read(*handle, chunk);
    if (!count) {
      (void)process.calls().close(*handle);
      return std::unexpected("The help file " + path + " cannot be read.");
    }
    // A read of zero bytes is the end of the file; a short read before that just adds what it
    // brought.
    if (*count == 0) break;
    text.append(reinterpret_cast<const char*>(chunk.data()), *count);
  }
  (void)process.calls().close(*handle);
  // The topics hold copies of their strings, so the result does not depend on the local buffer.
  auto file = HelpFile::parse(text);
  if (!file) return std::unexpected("The help file " + path + " is damaged " + file.error() + ".");
  return file;
}

}  // namespace browser::widgets
