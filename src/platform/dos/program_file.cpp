/*
 * Writes and recognises program stubs: a 32-byte MZ header, then the marker, name and stamp, each
 * ended by a zero byte. The image size lives only in the header's page counts, which
 * make_program_file fills and read_program_file decodes through mz_image_size, so both sides must
 * keep the same layout.
 */
#include "platform/dos/program_file.h"

namespace platform {

namespace {

constexpr std::size_t HEADER_BYTES = 32;
constexpr std::string_view MAGIC = "ZOLVE-PROGRAM";

void put_word(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  bytes[at] = static_cast<std::uint8_t>(value);
  bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

std::uint16_t word_at(const std::uint8_t* bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

}  // namespace

std::vector<std::uint8_t> make_program_file(const ProgramFile& program) {
  std::vector<std::uint8_t> bytes(HEADER_BYTES, 0);
  const std::string body = std::string(MAGIC) + '\0' + program.name + '\0' + program.stamp + '\0';
  bytes.insert(bytes.end(), body.begin(), body.end());
  // The header describes the load image the program needs, which is larger than what the file holds.
  const std::uint32_t total = HEADER_BYTES + std::uint32_t(program.image_paragraphs) * 16;
  bytes[0] = 'M';
  bytes[1] = 'Z';
  // With 16 paragraphs the total is 32 + 256 = 288, stored as 288 bytes in the last page and 1
  // page. A total of exactly 512 stores 0 and 1, where 0 means a full last page.
  put_word(bytes, 2, total % 512);
  put_word(bytes, 4, (total + 511) / 512);
  put_word(bytes, 6, 0);                  // relocations
  put_word(bytes, 8, HEADER_BYTES / 16);  // header paragraphs
  put_word(bytes, 0x18, 0x1C);            // relocation table offset
  return bytes;
}

std::optional<ProgramFile> read_program_file(const std::vector<std::uint8_t>& bytes) {
  if (bytes.size() < HEADER_BYTES + MAGIC.size() + 3 || bytes[0] != 'M' || bytes[1] != 'Z')
    return std::nullopt;
  std::vector<std::string> fields;
  std::string field;
  // Stops at the third zero byte, so whatever follows the stamp is ignored, and text that lacks
  // its zero byte never becomes a field.
  for (std::size_t i = HEADER_BYTES; i < bytes.size() && fields.size() < 3; ++i) {
    if (bytes[i] == 0) {
      fields.push_back(field);
      field.clear();
    } else {
      field += static_cast<char>(bytes[i]);
    }
  }
  if (fields.size() < 3 || fields[0] != MAGIC || fields[1].empty()) return std::nullopt;
  ProgramFile program{fields[1], fields[2]};
  program.image_paragraphs = static_cast<std::uint16_t>((mz_image_size(bytes.data()) + 15) / 16);
  return program;
}

std::uint32_t mz_image_size(const std::uint8_t* header) {
  const std::uint32_t last_page = word_at(header, 2);
  const std::uint32_t pages = word_at(header, 4);
  const std::uint32_t header_bytes = std::uint32_t(word_at(header, 8)) * 16;
  std::uint32_t total = pages * 512;
  // For 288 and 1 this gives 512 - 224 = 288, and taking off the 32 header bytes leaves 256.
  if (last_page != 0 && pages > 0) total -= 512 - last_page;
  return total > header_bytes ? total - header_bytes : 0;
}

}  // namespace platform
