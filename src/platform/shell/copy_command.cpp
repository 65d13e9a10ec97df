// COPY: one file or a wildcard's files, to a file, a name template or a directory, each keeping its
// date-time. Several files to one name are joined into it, as DOS does. A copy never begins by
// emptying one of its own sources, and a copy that could not be finished is removed, so that no
// half file passes for a copy.

#include <array>

#include "platform/dos/dos.h"
#include "platform/shell/interpreter.h"
#include "platform/shell/shell_text.h"

namespace platform::shell {

namespace {

enum class Copied { done, disk_full, failed };

// Appends one open file to another; the count of bytes is checked, since a full disk is a short write.
Copied pour(const DosCalls& calls, std::uint16_t from, std::uint16_t to) {
  std::array<std::uint8_t, 8192> chunk{};
  for (;;) {
    auto count = calls.read(from, chunk);
    if (!count) return Copied::failed;
    if (*count == 0) return Copied::done;
    auto written = calls.write(to, std::span<const std::uint8_t>(chunk.data(), *count));
    if (!written) return Copied::failed;
    if (*written < *count) return Copied::disk_full;
  }
}

}  // namespace

void Shell::copy(std::string_view args) {
  const auto plan = plan_copy(args);
  if (!plan) return;
  say(pad_left(std::to_string(carry_out(*plan)), 9) + " file(s) copied");
}

std::optional<Shell::CopyPlan> Shell::plan_copy(std::string_view args) {
  const auto words = split_words(args);
  for (const std::string& word : words) {
    if (word.starts_with('/')) {
      complain("Invalid switch - " + word);
      return std::nullopt;
    }
  }
  if (words.empty() || words.size() > 2) {
    complain(words.empty() ? "Required parameter missing" : "Too many parameters - " + words[2]);
    return std::nullopt;
  }

  std::string source = words[0];
  if (!names_directory_contents(source) && is_directory(source)) source += "\\";
  if (names_directory_contents(source)) source += "*.*";
  const SplitPath source_parts = split_path(source);
  const auto found = find_all(source, 0);
  if (found.empty()) {
    complain("File not found - " + source);
    say("        0 file(s) copied");
    return std::nullopt;
  }

  // Where each file goes: into a directory under its own name, through a template, or to one name.
  std::string target = words.size() > 1 ? words[1] : "";
  if (!names_directory_contents(target) && is_directory(target)) target += "\\";
  const bool into_directory = names_directory_contents(target);
  const SplitPath target_parts = split_path(target);
  const bool templated = target_parts.name.find_first_of("*?") != std::string::npos;
  auto destination_of = [&](std::string_view name) {
    if (into_directory) return target + std::string(name);
    if (templated) return target_parts.directory + through_template(name, target_parts.name);
    return target;
  };

  CopyPlan plan;
  plan.wildcards = source_parts.name.find_first_of("*?") != std::string::npos;
  plan.joining = !into_directory && !templated && found.size() > 1;
  for (const FindData& entry : found) {
    const std::string from = source_parts.directory + std::string(entry.name_view());
    plan.files.emplace_back(from, destination_of(entry.name_view()));
  }
  for (const auto& [from, to] : plan.files) {
    const auto a = full_path(calls(), from);
    const auto b = full_path(calls(), to);
    if (a && b && *a == *b) {
      complain("File cannot be copied onto itself");
      say("        0 file(s) copied");
      return std::nullopt;
    }
  }
  return plan;
}

// The number of files copied; 0 when a copy could not be finished, which is then removed.
int Shell::carry_out(const CopyPlan& plan) {
  int copied = 0;
  std::optional<std::uint16_t> joined;
  for (const auto& [from, to] : plan.files) {
    if (plan.wildcards) say(upper(from));
    auto input = calls().open(from, OPEN_READ);
    if (!input) {
      complain(std::string(error_text(input.error())) + " - " + from);
      continue;
    }
    const auto datetime = calls().get_datetime(*input);
    std::optional<std::uint16_t> output = joined;
    if (!output) {
      auto created = calls().create(to);
      if (!created) {
        (void)calls().close(*input);
        complain("File creation error - " + to);
        continue;
      }
      output = *created;
    }
    const Copied result = pour(calls(), *input, *output);
    (void)calls().close(*input);
    if (result != Copied::done) {
      (void)calls().close(*output);
      (void)calls().remove(to);
      complain(result == Copied::disk_full ? "Insufficient disk space" : "General failure");
      return 0;
    }
    if (plan.joining) {
      joined = output;
      copied = 1;
      continue;
    }
    if (datetime) (void)calls().set_datetime(*output, *datetime);
    (void)calls().close(*output);
    ++copied;
  }
  if (joined) (void)calls().close(*joined);
  return copied;
}

}  // namespace platform::shell
