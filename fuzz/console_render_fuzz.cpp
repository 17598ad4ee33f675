// The console and the renderer on random operation sequences. At every flush the renderer's
// bytes go into libvterm, and what that terminal shows must be exactly the model: every
// cell's glyph, background, foreground (of a cell that shows one) and blink, the cursor at
// the model's cursor, and blanks beyond the model on a larger terminal. A row is read again
// only when the terminal has changed it (libvterm's damage) or the model's row is not what it
// was when last found right.
// Input: byte 0 picks the terminal (the ANSI description or xterm-256color's); then
// operations, each an operation byte and its operands.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <vterm.h>

#include "fuzz/flush.h"
#include "platform/console/code_page_437.h"
#include "platform/console/console.h"
#include "platform/console/renderer.h"

#include <term.h>  // after vterm.h: its macros clash with vterm.h's names

namespace {

[[noreturn]] void Fail(const char* what, int column = 0, int row = 0) {
  fprintf(stderr, "console and renderer: %s at %d,%d\n", what, column, row);
  std::abort();
}

void NoPresent() {}
std::optional<KeyPress> NoKey() { return std::nullopt; }
void NoPause(int) {}
void NoBell() {}

constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The glyph each code page 437 byte shows, built once for every input.
using GlyphTable = std::array<char32_t, 256>;

const GlyphTable& Glyphs() {
  static const GlyphTable glyphs = [] {
    GlyphTable table{};
    for (std::size_t byte = 0; byte < table.size(); ++byte)
      table[byte] = Cp437ToUnicode(static_cast<std::uint8_t>(byte));
    return table;
  }();
  return glyphs;
}

// Checks that a row of the emulator shows the model's row (blanks beyond the model).
void ExpectRowShowsModel(VTermScreen* screen, int width, int row) {
  const GlyphTable& glyphs = Glyphs();
  for (int column = 1; column <= width; ++column) {
    VTermScreenCell shown;
    vterm_screen_get_cell(screen, VTermPos{row - 1, column - 1}, &shown);
    char32_t glyph = shown.chars[0] == 0 ? U' ' : static_cast<char32_t>(shown.chars[0]);
    if (column > kScreenColumns || row > kScreenRows) {
      if (glyph != U' ') Fail("something beyond the model", column, row);
      continue;
    }
    const Cell& cell = CellAt(Screen, column, row);
    if (glyph != glyphs[static_cast<std::uint8_t>(cell.Char)]) Fail("another glyph", column, row);
    bool defaultBackground = VTERM_COLOR_IS_DEFAULT_BG(&shown.bg);
    if (cell.Background == kTerminalColour
            ? !defaultBackground
            : defaultBackground || shown.bg.indexed.idx != kAnsi[cell.Background])
      Fail("another background", column, row);
    if (cell.Char == ' ' || cell.Char == 0) continue;
    bool defaultForeground = VTERM_COLOR_IS_DEFAULT_FG(&shown.fg);
    int foreground = kAnsi[cell.Foreground & 7] + (cell.Foreground & 8);
    if (cell.Foreground == kTerminalColour
            ? !defaultForeground
            : defaultForeground || shown.fg.indexed.idx != foreground)
      Fail("another foreground", column, row);
    if ((shown.attrs.blink != 0) != cell.Blink) Fail("another blink", column, row);
  }
}

// The emulator judging the renderer, and what it has been found to show: the rows it has
// changed since (its damage reports), and the model's cells as they were then. A row neither
// changed nor written in the model since it was found right is still right, so it is not
// read again.
struct Judge {
  VTerm* Terminal = nullptr;
  std::uint64_t ChangedRows = ~std::uint64_t{0};  // bit r - 1: row r; all before the first
  Cell Checked[kScreenRows][kScreenColumns] = {};
};

int NoteDamage(VTermRect rect, void* user) {
  auto& judge = *static_cast<Judge*>(user);
  for (int row = rect.start_row; row < rect.end_row; ++row)
    judge.ChangedRows |= std::uint64_t{1} << row;
  return 1;
}

// Whether a row has to be read again: the emulator changed it, or the model has other cells
// there than when it was last found right.
bool RowToCheck(const Judge& judge, int row) {
  if ((judge.ChangedRows >> (row - 1) & 1) != 0) return true;
  return row <= kScreenRows &&
         std::memcmp(judge.Checked[row - 1], Screen.Cells[row - 1], sizeof Screen.Cells[0]) != 0;
}

// Checks that the emulator shows the model.
void ExpectShowsModel(Judge& judge, int width, int height) {
  VTermScreen* screen = vterm_obtain_screen(judge.Terminal);
  vterm_screen_flush_damage(screen);
  for (int row = 1; row <= height; ++row)
    if (RowToCheck(judge, row)) ExpectRowShowsModel(screen, width, row);
  judge.ChangedRows = 0;
  std::memcpy(judge.Checked, Screen.Cells, sizeof judge.Checked);
  VTermPos cursor;
  vterm_state_get_cursorpos(vterm_obtain_state(judge.Terminal), &cursor);
  if (cursor.col + 1 != Screen.CursorColumn || cursor.row + 1 != Screen.CursorRow)
    Fail("the cursor elsewhere", cursor.col + 1, cursor.row + 1);
}

TerminalCaps XtermCaps() {
  int error = 0;
  if (setupterm("xterm-256color", 1, &error) != 0) Fail("no xterm-256color description");
  TerminalCaps caps = LoadTerminalCaps();
  del_curterm(cur_term);
  return caps;
}

// A renderer started for the terminal, at the model's size.
Renderer StartedRenderer(const TerminalCaps& caps) {
  Renderer renderer;
  StartRenderer(renderer, caps);
  ResizeRenderer(renderer, kScreenColumns, kScreenRows);
  return renderer;
}

// Reads operands from the input, zero when it has run out.
struct Operands {
  const std::uint8_t* Data;
  std::size_t Size;
  std::size_t At = 0;
  std::uint8_t Next() { return At < Size ? Data[At++] : 0; }
  std::string_view Text(std::size_t length) {
    length = std::min(length, Size - At);
    std::string_view text(reinterpret_cast<const char*>(Data + At), length);
    At += length;
    return text;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The renderer as each terminal starts it, made once: every input starts from a copy.
  static const Renderer kAnsiStarted = StartedRenderer(AnsiTerminalCaps());
  static const Renderer kXtermStarted = StartedRenderer(XtermCaps());
  if (size == 0) return 0;
  StartConsole(ConsoleHost{NoPresent, NoKey, NoPause, NoBell, NoPresent, NoPresent});
  Renderer renderer = data[0] & 1 ? kXtermStarted : kAnsiStarted;
  int width = kScreenColumns, height = kScreenRows;
  Judge judge;
  VTerm* vt = judge.Terminal = vterm_new(height, width);
  vterm_set_utf8(vt, 1);
  static const VTermScreenCallbacks kCallbacks{NoteDamage, nullptr, nullptr, nullptr,
                                               nullptr,    nullptr, nullptr, nullptr};
  vterm_screen_set_callbacks(vterm_obtain_screen(vt), &kCallbacks, &judge);
  vterm_screen_reset(vterm_obtain_screen(vt), 1);

  static std::string out;  // the renderer's bytes, in one buffer for every flush
  auto flush = [&] {
    FlushScreen(renderer, out);
    vterm_input_write(vt, out.data(), out.size());
    ExpectShowsModel(judge, width, height);
  };
  Operands in{data, size, 1};
  while (in.At < size) {
    std::uint8_t op = in.Next();
    switch (op % 10) {
      case 0: ClearScreen(); break;
      case 1: {
        int column = in.Next() % 90 - 4, row = in.Next() % 32 - 3;  // some off the screen
        MoveCursor(column, row);
        break;
      }
      case 2: SetTextColour(in.Next()); break;
      case 3: SetBackground(in.Next()); break;
      case 4: ResetColours(); break;
      case 5: WriteText(in.Text(op / 10 % 16 + 1)); break;
      case 6: {
        auto character = static_cast<char>(in.Next());
        WriteRepeated(character, in.Next() % 200);
        break;
      }
      case 7: WriteLine(in.Text(op / 10 % 8)); break;
      case 8: flush(); break;
      default: {  // the terminal grows or shrinks back, never below the model
        width = kScreenColumns + in.Next() % 24;
        height = kScreenRows + in.Next() % 8;
        vterm_set_size(vt, height, width);
        judge.ChangedRows = ~std::uint64_t{0};  // every row is read again after a resize
        ResizeRenderer(renderer, width, height);
        break;
      }
    }
  }
  flush();
  vterm_free(vt);
  return 0;
}
