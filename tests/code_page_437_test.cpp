// Code page 437: the glyph of each byte, the way back from Unicode, the ASCII stand-ins.
#include "platform/console/code_page_437.h"

#include <gtest/gtest.h>

namespace {

TEST(CodePage437, BytesShowTheirPcGlyphs) {
  struct Case {
    std::uint8_t Byte;
    char32_t Glyph;
    char Ascii;
  };
  const Case cases[] = {
      {0, U' ', ' '},    {1, U'☺', 'o'},        {3, U'♥', '*'},   {16, U'►', '>'},
      {24, U'↑', '^'},   {31, U'▼', 'v'},       {32, U' ', ' '},  {65, U'A', 'A'},
      {92, U'\\', '\\'}, {126, U'~', '~'},      {127, U'⌂', '?'}, {128, U'Ç', 'C'},
      {130, U'é', 'e'},  {155, U'¢', 'c'},      {176, U'░', '#'}, {179, U'│', '|'},
      {186, U'║', '|'},  {191, U'┐', '+'},      {196, U'─', '-'}, {197, U'┼', '+'},
      {205, U'═', '='},  {218, U'┌', '+'},      {219, U'█', '#'}, {223, U'▀', '#'},
      {224, U'α', 'a'},  {225, U'ß', 'B'},      {227, U'π', 'p'}, {248, U'°', 'o'},
      {254, U'■', '#'},  {255, U'\u00A0', ' '},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Cp437ToUnicode(c.Byte), c.Glyph) << int(c.Byte);
    EXPECT_EQ(Cp437ToAscii(c.Byte), c.Ascii) << int(c.Byte);
  }
}

TEST(CodePage437, EveryGlyphMapsBackToItsByte) {
  // Byte 0 is left out because it shows the same blank as byte 32, and a blank can lead back to
  // only one of them; 32 is in the loop, so it must be the one.
  for (int byte = 1; byte < 256; ++byte) {
    auto b = static_cast<std::uint8_t>(byte);
    EXPECT_EQ(UnicodeToCp437(Cp437ToUnicode(b)), b) << byte;
  }
}

TEST(CodePage437, LookAlikesMapAndOthersDoNot) {
  // Byte 225 shows ß, so β is a second character that leads to it, which the round trip above does
  // not cover.
  EXPECT_EQ(UnicodeToCp437(U'β'), 225);
  EXPECT_EQ(UnicodeToCp437(U'μ'), 230);
  EXPECT_EQ(UnicodeToCp437(U'€'), std::nullopt);
  EXPECT_EQ(UnicodeToCp437(U'中'), std::nullopt);
}

TEST(CodePage437, AsciiStandInsArePrintable) {
  for (int byte = 0; byte < 256; ++byte) {
    char c = Cp437ToAscii(static_cast<std::uint8_t>(byte));
    EXPECT_TRUE(c >= 32 && c <= 126) << byte;
  }
}

TEST(CodePage437, Utf8Encoding) {
  struct Case {
    char32_t Character;
    const char* Bytes;
  };
  // One character for each encoded length, from one byte to four.
  const Case cases[] = {
      {U'A', "A"},
      {U'é', "\xC3\xA9"},
      {U'─', "\xE2\x94\x80"},
      {U'\U0001F600', "\xF0\x9F\x98\x80"},
  };
  for (const Case& c : cases) {
    // The leading "x" proves that the encoding is added to the string and does not replace it.
    std::string out = "x";
    AppendUtf8(out, c.Character);
    EXPECT_EQ(out, std::string("x") + c.Bytes);
  }
  // The table the renderer sends from holds the same encoding of every byte's glyph.
  for (int byte = 0; byte < 256; ++byte) {
    std::string encoded;
    AppendUtf8(encoded, Cp437ToUnicode(static_cast<std::uint8_t>(byte)));
    EXPECT_EQ(Cp437ToUtf8(static_cast<std::uint8_t>(byte)), encoded) << byte;
  }
}

}  // namespace
