// The PC text screen as data: 80 x 25 cells of a code page 437 byte and its colours, the
// cursor and the current colours, with the teletype rules for writing. Columns and rows are
// counted from 1. The model never draws; it keeps the damage (which cells were written since
// it was last taken), and the renderer reads the cells and that damage.
#pragma once

#include <cstdint>

constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 25;

// Stands for the terminal's own foreground or background colour: the colours under the cursor
// when the program started, which a terminal does not tell.
constexpr std::uint8_t kTerminalColour = 0xFF;

struct Cell {
  std::uint8_t Char = ' ';                    // code page 437
  std::uint8_t Foreground = kTerminalColour;  // 0-15 or kTerminalColour
  std::uint8_t Background = kTerminalColour;  // 0-7 or kTerminalColour
  bool Blink = false;

  bool operator==(const Cell&) const = default;
};

// The cells written since the damage was last taken: per row the first and last column of a
// span that holds them all (First 0: nothing on that row).
struct ScreenDamage {
  std::uint32_t Rows = 0;  // bit r - 1 set: row r has damage (its First is not 0)
  std::int8_t First[kScreenRows] = {};
  std::int8_t Last[kScreenRows] = {};
};

struct ScreenModel {
  Cell Cells[kScreenRows][kScreenColumns];
  ScreenDamage Damage;
  int CursorColumn = 1;  // 1..80
  int CursorRow = 1;     // 1..25
  std::uint8_t Foreground = kTerminalColour;
  std::uint8_t Background = kTerminalColour;
  bool Blink = false;
};

// Blanks every cell in the current colours and puts the cursor at column 1, row 1.
void ModelClear(ScreenModel& screen);

// Places the cursor; a position off the screen is ignored.
void ModelMoveCursor(ScreenModel& screen, int column, int row);

// Writes one byte by the teletype rules: 13 to column 1, 10 one row down, 8 one column left
// (not past column 1), 7 is the bell (returns true and writes nothing); every other byte is
// put on the screen and the cursor advances, wrapping after column 80 and scrolling from row 25.
bool ModelPutByte(ScreenModel& screen, std::uint8_t byte);

// Puts the byte on the screen as the character it shows, control codes included (8 shows as
// a bullet in a square, not a move), and advances the cursor as ModelPutByte does.
void ModelPutGlyph(ScreenModel& screen, std::uint8_t byte);

// Marks one cell, or every cell, as written.
void DamageCell(ScreenDamage& damage, int column, int row);
void DamageAll(ScreenDamage& damage);

// The model's damage, which is then cleared: the cells written since the last call.
ScreenDamage TakeDamage(ScreenModel& screen);

// The cell at (column, row), both from 1.
inline Cell& CellAt(ScreenModel& screen, int column, int row) {
  return screen.Cells[row - 1][column - 1];
}
inline const Cell& CellAt(const ScreenModel& screen, int column, int row) {
  return screen.Cells[row - 1][column - 1];
}
