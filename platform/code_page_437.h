// Code page 437, the character set of the PC text screen: each byte as the Unicode character
// it shows, as a plain ASCII stand-in for terminals without UTF-8, and back from Unicode for
// typed characters.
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
