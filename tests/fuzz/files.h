#pragma once
// Whole host files as bytes, for the driver's own bookkeeping outside the machine.

#include <filesystem>
#include <string>

namespace fuzz {

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& bytes);

}  // namespace fuzz
