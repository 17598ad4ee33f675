// What every full screen shares: its opening (three centred header lines and the title sweep,
// in which the word QUAKE, each letter in a colour from a fixed pseudo-random sequence, slides
// along row 5 and leaves a line behind it) and the menu bar at its foot.
#pragma once

#include <cstdint>
#include <string_view>

// The horizontal line character (code page 437) the screens draw their rules with.
constexpr char kLineCharacter = static_cast<char>(196);

// The three header lines every full screen starts with.
constexpr std::string_view kTitleLine = "Qovana v3.0 (QOVA)";
constexpr std::string_view kCreditLine = "Written by the Qovana authors";
constexpr std::string_view kContactLine = "Comments and bug reports: qova@example.org";

// The column (from 1) at which a text starts when centred the program's way: (79 - length) / 2.
std::int16_t CenterColumn(std::string_view text);

// Writes each line, cut to 100 characters, centred on rows 1 to 3, in the current colours.
void WriteHeader(std::string_view line1, std::string_view line2, std::string_view line3);

// The header every screen uses: the title, credit and contact lines.
void WriteStandardHeader();

// The QUAKE sweep on row 5; leaves text colour 7 and the cursor at column 2 of row 6.
void TitleSweep();

// A number from 0 to n - 1; advances the run's seed (which starts at 0, never from the clock).
std::uint16_t RandomBelow(std::uint16_t n);

// ClearScreen, the standard header and the title sweep: how every full screen begins.
void DrawScreenHead();

// Draws the separator and the command menu on rows 22 to 24; leaves colour 7 and the cursor
// at column 1 of row 25.
void DrawMenuBar();

// Writes one menu letter in white, then goes back to light grey.
void HotkeyLetter(char letter);
