// The code page 437 tables: bytes to Unicode, to ASCII stand-ins, and Unicode back to bytes;
// the UTF-8 reader for text lines.
#include "platform/console/code_page_437.h"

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

// The stand-in for a character read from a file that the screen cannot show.
constexpr std::uint8_t kUnshown = '?';

// True for the bytes a read line never holds (CR, LF and Ctrl-Z end it) and those the console
// acts on instead of drawing (bell, backspace).
constexpr bool HeldBackInLines(std::uint8_t byte) {
  return byte == 7 || byte == 8 || byte == 10 || byte == 13 || byte == 26;
}

// Characters whose glyph sits at a held-back byte, drawn instead with a look-alike.
constexpr std::array<LookAlike, 2> kHeldBackLookAlikes{{
    {U'•', 249},  // the bullet as the bullet operator
    {U'→', 16},   // the arrow as the pointer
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

bool ReadUtf8Byte(Utf8Reader& reader, std::uint8_t byte, char32_t& character) {
  if (reader.Malformed) return false;
  if (reader.BytesLeft > 0) {
    if (byte < reader.Low || byte > reader.High) {
      reader.Malformed = true;
      return false;
    }
    reader.Character = (reader.Character << 6) | (byte & 0x3Fu);
    reader.Low = 0x80;
    reader.High = 0xBF;
    if (--reader.BytesLeft > 0) return false;
    character = reader.Character;
    reader.MultiByte = true;
    return true;
  }
  if (byte < 0x80) {
    character = byte;
    return true;
  }
  // A lead byte: how many bytes follow, and the range of the first of them that rules out
  // overlong forms, surrogates and characters above U+10FFFF.
  if (byte >= 0xC2 && byte <= 0xDF) {
    reader.BytesLeft = 1;
  } else if (byte >= 0xE0 && byte <= 0xEF) {
    reader.BytesLeft = 2;
    if (byte == 0xE0) reader.Low = 0xA0;
    if (byte == 0xED) reader.High = 0x9F;
  } else if (byte >= 0xF0 && byte <= 0xF4) {
    reader.BytesLeft = 3;
    if (byte == 0xF0) reader.Low = 0x90;
    if (byte == 0xF4) reader.High = 0x8F;
  } else {
    reader.Malformed = true;
    return false;
  }
  reader.Character = byte & (0x7Fu >> (reader.BytesLeft + 1));
  return false;
}

bool ReadsAsUtf8(const Utf8Reader& reader) {
  return !reader.Malformed && reader.BytesLeft == 0 && reader.MultiByte;
}

std::uint8_t Cp437ForReadCharacter(char32_t character) {
  if (character < 0x80) return static_cast<std::uint8_t>(character);  // ASCII is itself
  for (const LookAlike& alike : kHeldBackLookAlikes)
    if (alike.Character == character) return alike.Byte;
  std::optional<std::uint8_t> byte = UnicodeToCp437(character);
  return byte && !HeldBackInLines(*byte) ? *byte : kUnshown;
}
