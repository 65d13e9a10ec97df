#include "rescue/undo_record.h"

#include "common/dos_helpers.h"
#include "rescue/set_check.h"

namespace rescue {

namespace {

constexpr std::string_view STAGED = "STAGED ";
constexpr std::string_view MOVE = "MOVE ";
constexpr std::string_view REMOVE = "REMOVE ";
constexpr char MOVE_TO = '>';  // no DOS path holds it

}  // namespace

std::string undo_record_path(std::string_view install_directory) {
  return std::string(install_directory) + "\\~RECOVER.UND";
}

std::string staged_line(std::string_view path) {
  return std::string(STAGED) + std::string(path);
}

std::string move_line(const UndoPlan::Move& move) {
  return std::string(MOVE) + move.from + MOVE_TO + move.to;
}

std::string remove_line(std::string_view path) {
  return std::string(REMOVE) + std::string(path);
}

std::optional<UndoPlan> read_undo_record(const platform::Process& process, std::string_view path) {
  if (!process.calls().get_attributes(path)) return std::nullopt;
  const std::optional<Bytes> bytes = read_whole_file(process, path);
  UndoPlan plan;
  if (!bytes) return plan;
  const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  std::size_t start = 0;
  for (std::size_t end = text.find("\r\n"); end != std::string_view::npos; end = text.find("\r\n", start)) {
    const std::string_view line = text.substr(start, end - start);
    start = end + 2;
    if (line.starts_with(STAGED)) {
      plan.staged.emplace_back(line.substr(STAGED.size()));
    } else if (line.starts_with(MOVE)) {
      const std::string_view move = line.substr(MOVE.size());
      const std::size_t to = move.find(MOVE_TO);
      if (to != std::string_view::npos)
        plan.moves.push_back({std::string(move.substr(0, to)), std::string(move.substr(to + 1))});
    } else if (line.starts_with(REMOVE)) {
      plan.removes.emplace_back(line.substr(REMOVE.size()));
    } else if (line == PLANNED_LINE) {
      plan.planned = true;
    } else if (line == WHOLE_LINE) {
      plan.whole = true;
    }
  }
  return plan;
}

platform::DosResult<void> append_undo_record(const platform::Process& process, std::string_view path,
                                             const std::vector<std::string>& lines) {
  const platform::DosCalls& dos = process.calls();
  const auto opened = dos.get_attributes(path) ? common::open_file_rw(process, path)
                                               : common::create_file_making_path(process, path);
  if (!opened) return std::unexpected(opened.error());
  const std::uint16_t handle = *opened;
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  const auto ended = dos.seek(handle, 0, platform::SeekFrom::end);
  const auto written = ended ? dos.write(handle, text) : platform::DosResult<std::size_t>(0);
  const auto committed =
      written && *written == text.size() ? dos.commit(handle) : platform::DosResult<void>();
  const auto closed = dos.close(handle);
  if (!ended) return std::unexpected(ended.error());
  if (!written) return std::unexpected(written.error());
  if (*written != text.size()) return std::unexpected(platform::DosError::write_fault);
  if (!committed) return std::unexpected(committed.error());
  return closed;
}

}  // namespace rescue
