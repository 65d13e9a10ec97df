#pragma once
// The PC's character set, code page 437, as the Linux side shows it: UTF-8. Control characters have
// glyphs too, since video memory shows a smiley for 01h; the teletype's CR, LF, BS and BEL are handled
// before a character gets here.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

char32_t cp437_code_point(std::uint8_t character);
// Appends the character's glyph in UTF-8.
void append_utf8(std::string& out, std::uint8_t character);
std::string utf8_from_cp437(std::string_view text);
// The code page 437 character of a code point typed at the terminal; nothing for one it lacks.
std::optional<std::uint8_t> cp437_from_code_point(char32_t code_point);

}  // namespace platform
