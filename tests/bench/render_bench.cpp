// Counts the bytes the renderer writes for a main screen like the program's (header, title
// line, status lines, eight list rows with one highlighted, the menu): the first screen, a
// full redraw (as after a resize), and a highlight move of one row. Beside each it prints a
// lower bound: the UTF-8 bytes of the visible cells plus about five bytes per colour change.
#include <cstdio>
#include <string>
#include <string_view>

#include <term.h>

#include "platform/code_page_437.h"
#include "platform/console.h"
#include "platform/renderer.h"

namespace {

Renderer Draw;
std::string Out;

void BenchPresent() { RenderModel(Draw, Screen, Out); }
std::optional<KeyPress> BenchWaitKey() { return KeyPress{27, false}; }
void BenchPause(int) {}
void BenchNothing() {}

// Bytes an SGR change takes at the least ("\033[34m").
constexpr int kColourChangeBytes = 5;

void WriteAt(int column, int row, std::string_view text, int foreground, int background) {
  MoveCursor(column, row);
  SetTextColour(foreground);
  SetBackground(background);
  WriteText(text);
}

void ListRow(int slot, bool highlighted) {
  std::string text = slot <= 5 ? " PATCH" + std::to_string(slot) + ": A patch description"
                               : std::string(" --EMPTY--");
  text.resize(78, ' ');
  WriteAt(2, 11 + slot, text, highlighted ? 15 : 7, highlighted ? 1 : 0);
}

// Draws a screen laid out like the program's main screen.
void DrawMainScreen() {
  SetTextColour(7);
  SetBackground(0);
  ClearScreen();
  WriteAt(31, 1, "Qovana v3.0 (QOVA)", 15, 0);
  WriteAt(25, 2, "Written by the Qovana authors", 7, 0);
  WriteAt(19, 3, "Comments and bug reports: qova@example.org", 7, 0);
  WriteAt(2, 5, std::string(73, '\xC4'), 7, 0);
  const char* sweep = "QUAKE";
  for (int i = 0; i < 5; ++i) WriteAt(75 + i, 5, std::string(1, sweep[i]), 9 + i, 0);
  WriteAt(3, 7, "Searching for Quake C patches...", 14, 0);
  WriteAt(3, 9, "5 patches found.", 7, 0);
  WriteAt(3, 10, "Select a patch and press Enter.", 7, 0);
  for (int slot = 1; slot <= 8; ++slot) ListRow(slot, slot == 1);
  WriteAt(2, 22, std::string(78, '\xC4'), 7, 0);
  const char* words[] = {"Help", "Info", "QOVA", "Override", "Delete", "Rename", "Shell", "About"};
  int column = 2;
  for (const char* word : words) {
    WriteAt(column, 23, std::string_view(word, 1), 15, 0);
    WriteAt(column + 1, 23, word + 1, 7, 0);
    column += 10;
  }
  MoveCursor(1, 25);
}

// The least bytes that show the model: UTF-8 of each visible cell (not a blank in the most
// common background) and a colour change wherever the colours differ from the cell before.
std::size_t LowerBound(const ScreenModel& model) {
  std::size_t bytes = 0;
  const Cell* previous = nullptr;
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      const Cell& cell = CellAt(model, column, row);
      if (cell.Char == ' ' && cell.Background == 0) continue;
      std::string glyph;
      AppendUtf8(glyph, Cp437ToUnicode(cell.Char));
      bytes += glyph.size();
      if (previous == nullptr || previous->Foreground != cell.Foreground ||
          previous->Background != cell.Background)
        bytes += kColourChangeBytes;
      previous = &cell;
    }
  }
  return bytes;
}

void Report(const char* what, std::size_t written, std::size_t bound) {
  std::printf("%-28s %6zu bytes   lower bound %6zu   ratio %.2f\n", what, written, bound,
              bound ? static_cast<double>(written) / static_cast<double>(bound) : 0.0);
}

// Presents and returns the bytes written.
std::size_t Measure() {
  Out.clear();
  BenchPresent();
  return Out.size();
}

}  // namespace

int main() {
  int error = 0;
  bool terminfo = setupterm("xterm-256color", 1, &error) == 0;
  StartRenderer(Draw, terminfo ? LoadTerminalCaps() : AnsiTerminalCaps());
  std::printf("terminal: %s\n", terminfo ? "xterm-256color (terminfo)" : "ANSI, 16 colours");
  StartConsole(ConsoleHost{BenchPresent, BenchWaitKey, BenchPause, BenchNothing, BenchNothing,
                           BenchNothing});
  Out.clear();
  DrawMainScreen();
  std::size_t first = Measure();
  std::size_t bound = LowerBound(Screen);
  Report("first screen", first, bound);
  ResizeRenderer(Draw, kScreenColumns, kScreenRows);
  Report("full redraw (resize)", Measure(), bound);
  DrawMainScreen();
  Report("same screen drawn again", Measure(), 0);
  ListRow(1, false);
  ListRow(2, true);
  MoveCursor(1, 25);
  Report("highlight moved one row", Measure(), 0);
  std::printf("(for comparison: dialog --menu writes about 3500 bytes to show a menu and 123 "
              "per Down, whiptail about 4100 and 54)\n");
  return 0;
}
