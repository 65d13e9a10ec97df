/*
 * Checks that the bytes a terminal sends decode to PC keys, and that text of code page 437
 * converts to UTF-8.
 */
#include <gtest/gtest.h>

#include "host/cp437.h"
#include "host/terminal_console.h"

namespace host {
namespace {

using platform::Key;

TEST(TerminalKeys, FunctionKeysAndArrowsBecomeThePcsExtendedKeys) {
  const struct {
    std::string bytes;
    Key key;
  } cases[] = {
      {"\x1bOP", {0, 0x3B}},   {"\x1bOQ", {0, 0x3C}},   {"\x1b[12~", {0, 0x3C}},  {"\x1b[[B", {0, 0x3C}},
      {"\x1b[21~", {0, 0x44}}, {"\x1b[15~", {0, 0x3F}}, {"\x1b[A", {0, 0x48}},    {"\x1b[B", {0, 0x50}},
      {"\x1b[D", {0, 0x4B}},   {"\x1b[C", {0, 0x4D}},   {"\x1b[1;5C", {0, 0x4D}}, {"\x1b[Z", {0, 0x0F}},
      {"\x1b[3~", {0, 0x53}},  {"\x7f", {'\b', 0x0E}},  {"\r", {0x0D, 0x1C}},     {"\x03", {3, 0x2E}},
      {"\xc3\xa9", {0x82, 0}}, {"a", {'a', 0}},
  };
  for (const auto& typed : cases) {
    // The added "more" shows that decoding stops where the sequence ends: "\x1b[A" uses 3 bytes.
    const TerminalKey decoded = decode_terminal_key(typed.bytes + "more");
    EXPECT_EQ(decoded.key, typed.key) << typed.bytes;
    EXPECT_EQ(decoded.used, typed.bytes.size()) << typed.bytes;
  }
}

TEST(TerminalKeys, WaitsForTheRestOfASequenceAndDropsOnesWithoutAKey) {
  // Zero bytes used means that more input is needed: a lone escape may begin a sequence, and
  // "\xe2\x94" is two bytes of a three-byte character.
  for (const std::string partial : {"\x1b", "\x1b[", "\x1b[2", "\x1bO", "\xe2\x94"}) {
    EXPECT_EQ(decode_terminal_key(partial).used, 0u) << partial;
  }
  const TerminalKey unknown = decode_terminal_key("\x1b[99~x");
  EXPECT_EQ(unknown.key, std::nullopt);
  // The whole sequence is consumed without giving a key, so the x after it is decoded next.
  EXPECT_EQ(unknown.used, 5u);
}

TEST(Cp437, ShowsBoxesAndAccentsAsUtf8) {
  EXPECT_EQ(utf8_from_cp437("\xc9\xcd\xbb \x82t\x82 \x01"), "╔═╗ été ☺");
  EXPECT_EQ(cp437_from_code_point(U'═'), 0xCD);
}

}  // namespace
}  // namespace host
