#include "install/text_file.h"

#include "common/dos_helpers.h"
#include "platform/disk/dos_names.h"

namespace install {

namespace {
constexpr char CTRL_Z = 0x1A;
}

bool TextReader::fill() {
  if (ended_) return false;
  auto got = process_.calls().read(handle_, buffer_);
  if (!got || *got == 0) {
    ended_ = true;
    return false;
  }
  at_ = 0;
  filled_ = *got;
  return true;
}

std::optional<std::string> TextReader::read_line() {
  std::string line;
  bool any = false;
  for (;;) {
    if (at_ >= filled_ && !fill()) break;
    const char c = static_cast<char>(buffer_[at_++]);
    if (c == CTRL_Z) {
      ended_ = true;
      filled_ = 0;
      break;
    }
    any = true;
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    line += c;
  }
  if (!any) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

void TextWriter::write_line(std::string_view line) {
  pending_ += line;
  pending_ += "\r\n";
  if (pending_.size() >= 4096) flush();
}

DosError TextWriter::flush() {
  if (error_ == DosError::none && !pending_.empty()) {
    auto written = process_.calls().write(handle_, pending_);
    if (!written) {
      error_ = written.error();
    } else if (*written != pending_.size()) {
      error_ = DosError::write_fault;
    }
  }
  pending_.clear();
  return error_;
}

platform::DosResult<std::vector<std::string>> read_text_file(const platform::Process& process,
                                                             std::string_view path) {
  auto handle = common::open_file_read(process, path);
  if (!handle) return platform::fail(handle.error());
  std::vector<std::string> lines;
  TextReader reader(process, *handle);
  while (auto line = reader.read_line()) lines.push_back(std::move(*line));
  (void)process.calls().close(*handle);
  return lines;
}

std::size_t first_non_blank(std::string_view text) {
  const std::size_t at = text.find_first_not_of(' ');
  return at == std::string_view::npos ? 0 : at + 1;
}

std::string next_word(std::string_view line, std::size_t& position) {
  if (position == 0 || position > line.size()) return {};
  const std::size_t offset = first_non_blank(line.substr(position - 1));
  if (offset == 0) return {};
  const std::size_t start = position - 1 + offset - 1;
  const std::size_t end = line.find(' ', start);
  const std::string_view word =
      line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
  position = start + word.size() + 1;
  return platform::upper_case(word);
}

}  // namespace install
