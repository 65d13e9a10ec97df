#pragma once
// The browser's help file, ~ZBROWSE.HLP: plain text of our own, one topic to each help context, each
// with a title, the keywords that find it and its text. The file is data of the system, installed
// beside the program, so it is read and checked at run time; a file that is missing or damaged is
// one line of explanation, never a crash.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class Process;
}

namespace browser::widgets {

inline constexpr std::string_view HELP_FILE_NAME = "~ZBROWSE.HLP";
// The topic of every context that has none of its own.
inline constexpr int HELP_FALLBACK_CONTEXT = 100;

struct HelpTopic {
  int context = 0;
  std::string title;
  std::vector<std::string> keywords;
  // Paragraphs separated by an empty line; the items of a list each on a line of their own.
  std::string text;
};

struct KeywordMatch {
  std::string keyword;
  const HelpTopic* topic = nullptr;
};

class HelpFile {
 public:
  // The topics in the file's order, which is the order of the contents. An error says where the
  // text is damaged and how: "at line 12: the line after a topic's title must name its keywords".
  static std::expected<HelpFile, std::string> parse(std::string_view text);

  const std::vector<HelpTopic>& topics() const { return topics_; }
  // The context's topic, or the fallback topic for a context without one.
  const HelpTopic& topic_for(int context) const;
  // Keywords that begin with the key, then those that hold it elsewhere, without regard to case; each
  // in alphabetical order, one entry for each topic a keyword leads to. An empty key gives them all.
  std::vector<KeywordMatch> search(std::string_view key) const;

 private:
  HelpFile() = default;  // only parse makes one, so the fallback topic is always there
  std::vector<HelpTopic> topics_;
};

// Reads HELP_FILE_NAME from the program's own directory through the process's DOS calls. The error
// is the line to show: the file cannot be read, or where it is damaged.
std::expected<HelpFile, std::string> read_help_file(const platform::Process& process);

}  // namespace browser::widgets
