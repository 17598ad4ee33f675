// Code page 437, the character set of the PC text screen: each byte as the Unicode character
// it shows, as a plain ASCII stand-in for terminals without UTF-8, and back from Unicode for
// typed characters and for text files written in UTF-8.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The character byte shows on a PC screen; 0 shows as a blank (U+0020).
char32_t Cp437ToUnicode(std::uint8_t byte);

// The code page 437 byte that shows the character, if the code page has it. Every character
// Cp437ToUnicode gives maps back, and a few look-alikes too (Greek beta for sharp s, ...).
std::optional<std::uint8_t> UnicodeToCp437(char32_t character);

// A printable ASCII character that looks most like the byte: '-' for a horizontal line, '+'
// for a corner, '#' for a block, the bare letter for an accented one, '?' when nothing fits.
char Cp437ToAscii(std::uint8_t byte);

// The UTF-8 encoding of the character the byte shows (a table look-up: the renderer sends
// one for every cell it writes).
std::string_view Cp437ToUtf8(std::uint8_t byte);

// Appends the UTF-8 encoding of the character.
void AppendUtf8(std::string& out, char32_t character);

// Reading UTF-8 one byte at a time: the character being read, and whether every byte so far
// was well-formed UTF-8 (shortest forms only, no surrogates, nothing above U+10FFFF) and at
// least one character took more than one byte.
struct Utf8Reader {
  char32_t Character = 0;      // the bits of the character read so far
  std::uint8_t BytesLeft = 0;  // the continuation bytes it still needs
  std::uint8_t Low = 0x80;     // the range the next continuation byte must lie in
  std::uint8_t High = 0xBF;
  bool Malformed = false;  // once set, nothing more is read
  bool MultiByte = false;
};

// Takes the next byte; true when it completes a character, which is then in `character`.
bool ReadUtf8Byte(Utf8Reader& reader, std::uint8_t byte, char32_t& character);

// True when what the reader took is whole, well-formed UTF-8 with a multi-byte character in
// it: the test for a line of a text file that was written as UTF-8.
bool ReadsAsUtf8(const Utf8Reader& reader);

// The byte that shows a character read from a UTF-8 text line: an ASCII character itself,
// any other the code page's byte for it (or for a look-alike); '?' when the code page has no
// such glyph, or has it only at a byte a line cannot hold or the console takes as a control
// (bell, backspace, line feed, CR, Ctrl-Z).
std::uint8_t Cp437ForReadCharacter(char32_t character);
