// Header lines, the title sweep and the menu bar.
#include "frame/screen_header.h"

#include "frame/program_state.h"
#include "platform/console/console.h"

namespace {

// Draws the shared screen parts by moving the cursor and writing at fixed positions.
// DrawScreenHead clears the screen before the header and sweep go on it. The sweep's colours come
// from the seed in State, so a later sweep carries the sequence on unless State is reset.
constexpr int kSweepRow = 5;
constexpr int kSweepFirstColumn = 4;
constexpr int kSweepLastColumn = 76;
constexpr int kLetterPauseMs = 5;

// One menu entry: a hotkey letter and the rest of its word, ended by a line end.
void MenuWord(int column, int row, char hotkey, const char* rest) {
  MoveCursor(column, row);
  HotkeyLetter(hotkey);
  WriteLine(rest);
}

// A menu word without a hotkey letter, ended by a line end.
void MenuText(int column, int row, const char* text) {
  MoveCursor(column, row);
  WriteLine(text);
}

}  // namespace

std::int16_t CenterColumn(std::string_view text) {
  // The 18-character title gives (79 - 18) / 2 = 30, rounded down.
  return static_cast<std::int16_t>((79 - static_cast<int>(text.size())) / 2);
}

void WriteHeader(std::string_view line1, std::string_view line2, std::string_view line3) {
  int row = 1;
  for (std::string_view line : {line1, line2, line3}) {
    HeaderText text(line);
    MoveCursor(CenterColumn(text.View()), row++);
    WriteLine(text.View());
  }
}

void WriteStandardHeader() { WriteHeader(kTitleLine, kCreditLine, kContactLine); }

std::uint16_t RandomBelow(std::uint16_t n) {
  State.RandomSeed = State.RandomSeed * 134775813u + 1u;
  // The high half of the 64-bit product scales the seed to 0 to n - 1; the first call steps seed 0
  // to 1, and 1 * 20 >> 32 is 0.
  return static_cast<std::uint16_t>((std::uint64_t{State.RandomSeed} * n) >> 32);
}

void TitleSweep() {
  constexpr std::string_view kWord = "QUAKE";
  for (int column = kSweepFirstColumn; column <= kSweepLastColumn; ++column) {
    SetTextColour(7);
    // Covers the cell the word's first letter held one step earlier, which the redraw below no
    // longer reaches.
    MoveCursor(column - 1, kSweepRow);
    WriteText(kLineCharacter);
    for (int i = 0; i < static_cast<int>(kWord.size()); ++i) {
      MoveCursor(column + i, kSweepRow);
      SetTextColour(RandomBelow(20));
      WriteText(kWord[static_cast<std::size_t>(i)]);
      PauseMs(kLetterPauseMs);
    }
  }
  // Overwrites the word at its last position, columns 76 to 80; the sixth character runs past
  // column 80 onto row 6.
  MoveCursor(kSweepLastColumn, kSweepRow);
  SetTextColour(7);
  constexpr char kTail[] = {kLineCharacter, kLineCharacter, kLineCharacter, ' ', ' ', ' '};
  WriteText(std::string_view(kTail, sizeof kTail));
}

void DrawScreenHead() {
  ClearScreen();
  WriteStandardHeader();
  TitleSweep();
}

void HotkeyLetter(char letter) {
  SetTextColour(15);
  WriteText(letter);
  SetTextColour(7);
}

void DrawMenuBar() {
  MoveCursor(2, 22);
  WriteRepeated(kLineCharacter, 78);
  WriteLine();
  WriteLine();
  MenuWord(2, 23, 'H', "elp");
  MenuText(10, 23, "Create");
  MenuWord(11, 24, 'I', "nfo");
  MenuWord(20, 23, 'Q', "OVA");
  MenuText(20, 24, "Setup");
  MenuWord(30, 23, 'O', "verride");
  MenuText(29, 24, "Compilation");
  MenuWord(44, 23, 'D', "elete");
  MenuText(44, 24, "Patch");
  MenuWord(54, 23, 'R', "ename");
  MenuText(54, 24, "Patch");
  // The hotkey sits inside this entry, so MenuWord, which puts it first, cannot draw it.
  MoveCursor(63, 23);
  WriteText("DOS ");
  HotkeyLetter('S');
  WriteText("hell");
  MenuWord(75, 23, 'A', "bout");
  MenuText(75, 24, "QOVA");
}
