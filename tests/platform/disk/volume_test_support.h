#pragma once
// Small helpers for the volume tests: whole files in and out of a volume, names of a listing, and a
// scratch folder that is gone after the test.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/disk/volume.h"

namespace platform::testing {

inline std::filesystem::path scratch_folder() {
  static std::mt19937_64 random{std::random_device{}()};
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("zolve-volume-" + std::to_string(random()));
  std::filesystem::create_directories(path);
  return path;
}

inline std::string text_of_size(std::size_t size) {
  std::string text(size, ' ');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('A' + (i * 7 + i / 26) % 26);
  return text;
}

inline std::span<const std::uint8_t> bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

inline void write_file(Volume& volume, std::string_view path, std::string_view contents,
                       std::uint8_t attributes = 0) {
  auto file = volume.create(path, attributes);
  ASSERT_TRUE(file) << path << ": error " << code(file.error());
  auto written = (*file)->write(0, bytes(contents));
  ASSERT_TRUE(written);
  ASSERT_EQ(*written, contents.size());
  ASSERT_TRUE((*file)->close());
}

inline std::string read_file(Volume& volume, std::string_view path) {
  auto file = volume.open(path, false);
  if (!file) return "<error " + std::to_string(code(file.error())) + ">";
  std::string contents((*file)->size(), '\0');
  auto read = (*file)->read(0, {reinterpret_cast<std::uint8_t*>(contents.data()), contents.size()});
  if (!read) return "<read error>";
  contents.resize(*read);
  (void)(*file)->close();
  return contents;
}

inline std::vector<std::string> names_in(Volume& volume, std::string_view directory) {
  std::vector<std::string> names;
  auto listing = volume.list(directory);
  if (!listing) return {"<error " + std::to_string(code(listing.error())) + ">"};
  for (const DirEntry& entry : *listing) names.push_back(from_fcb_name(entry.name));
  return names;
}

inline std::vector<std::string> sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

template <typename T>
DosError error_of(const DosResult<T>& result) {
  return result ? DosError::none : result.error();
}

}  // namespace platform::testing
