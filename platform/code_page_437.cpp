// The code page 437 tables: bytes to Unicode, to ASCII stand-ins, and Unicode back to bytes.
#include "platform/code_page_437.h"

#include <array>
#include <string_view>

namespace {

// What each byte shows, 16 bytes a line. Byte 0 shows as a blank; 1 to 31 and 127 are the
// PC's glyphs for the control codes.
constexpr std::u32string_view kUnicode =
    U" ☺☻♥♦♣♠•◘○◙♂♀♪♫☼"
    U"►◄↕‼¶§▬↨↑↓→←∟↔▲▼"
    U" !\"#$%&'()*+,-./"
    U"0123456789:;<=>?"
    U"@ABCDEFGHIJKLMNO"
    U"PQRSTUVWXYZ[\\]^_"
    U"`abcdefghijklmno"
    U"pqrstuvwxyz{|}~⌂"
    U"ÇüéâäàåçêëèïîìÄÅ"
    U"ÉæÆôöòûùÿÖÜ¢£¥₧ƒ"
    U"áíóúñÑªº¿⌐¬½¼¡«»"
    U"░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"
    U"└┴┬├─┼╞╟╚╔╩╦╠═╬╧"
    U"╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
    U"αßΓπΣσµτΦΘΩδ∞φε∩"
    U"≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0";
static_assert(kUnicode.size() == 256);

// The ASCII stand-in for each byte, laid out like kUnicode.
constexpr std::string_view kAscii =
    " oo*****#o#????*"
    "><|!?\?-|^v><?-^v"
    " !\"#$%&'()*+,-./"
    "0123456789:;<=>?"
    "@ABCDEFGHIJKLMNO"
    "PQRSTUVWXYZ[\\]^_"
    "`abcdefghijklmno"
    "pqrstuvwxyz{|}~?"
    "CueaaaaceeeiiiAA"
    "EaAooouuyOUcLYPf"
    "aiounNao?--?\?!<>"
    "###|++++++|+++++"
    "++++-++++++++=++"
    "+++++++++++#####"
    "aBGpSsutFTOd?fen"
    "=+><()/~o..vn2# ";
static_assert(kAscii.size() == 256);

// Every glyph of the code page lies in Unicode's first plane, so three UTF-8 bytes hold it.
constexpr bool AllInFirstPlane() {
  for (char32_t c : kUnicode)
    if (c >= 0x10000) return false;
  return true;
}
static_assert(AllInFirstPlane());

struct Utf8Glyph {
  char Bytes[3];
  std::uint8_t Length;
};

constexpr std::array<Utf8Glyph, 256> Utf8Glyphs() {
  std::array<Utf8Glyph, 256> glyphs{};
  for (std::size_t byte = 0; byte < kUnicode.size(); ++byte) {
    auto c = static_cast<unsigned>(kUnicode[byte]);
    Utf8Glyph& glyph = glyphs[byte];
    if (c < 0x80) {
      glyph = {{static_cast<char>(c)}, 1};
    } else if (c < 0x800) {
      glyph = {{static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))}, 2};
    } else {
      glyph = {{static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                static_cast<char>(0x80 | (c & 0x3F))},
               3};
    }
  }
  return glyphs;
}

constexpr std::array<Utf8Glyph, 256> kUtf8 = Utf8Glyphs();

// Characters typed or pasted that are not in kUnicode but stand for one of its glyphs.
struct LookAlike {
  char32_t Character;
  std::uint8_t Byte;
};
constexpr std::array<LookAlike, 8> kLookAlikes{{
    {U'β', 225},
    {U'μ', 230},
    {U'\u2126', 234},
    {U'ð', 235},
    {U'ϕ', 237},
    {U'∅', 237},
    {U'∈', 238},
    {U'∑', 228},
}};

}  // namespace

char32_t Cp437ToUnicode(std::uint8_t byte) { return kUnicode[byte]; }

std::optional<std::uint8_t> UnicodeToCp437(char32_t character) {
  // Byte 0 is skipped: its blank belongs to byte 32.
  for (std::size_t byte = 1; byte < kUnicode.size(); ++byte)
    if (kUnicode[byte] == character) return static_cast<std::uint8_t>(byte);
  for (const LookAlike& alike : kLookAlikes)
    if (alike.Character == character) return alike.Byte;
  return std::nullopt;
}

char Cp437ToAscii(std::uint8_t byte) { return kAscii[byte]; }

std::string_view Cp437ToUtf8(std::uint8_t byte) {
  const Utf8Glyph& glyph = kUtf8[byte];
  return std::string_view(glyph.Bytes, glyph.Length);
}

void AppendUtf8(std::string& out, char32_t character) {
  auto put = [&out](unsigned value) { out += static_cast<char>(value); };
  auto c = static_cast<unsigned>(character);
  if (c < 0x80) {
    put(c);
  } else if (c < 0x800) {
    put(0xC0 | (c >> 6));
    put(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    put(0xE0 | (c >> 12));
    put(0x80 | ((c >> 6) & 0x3F));
    put(0x80 | (c & 0x3F));
  } else {
    put(0xF0 | (c >> 18));
    put(0x80 | ((c >> 12) & 0x3F));
    put(0x80 | ((c >> 6) & 0x3F));
    put(0x80 | (c & 0x3F));
  }
}
