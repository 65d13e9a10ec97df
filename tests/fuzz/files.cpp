/*
 * Reads and writes whole files in binary mode, so that line ends and zero bytes pass through
 * unchanged.
 */
#include "files.h"

#include <fstream>
#include <sstream>

namespace fuzz {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace fuzz
