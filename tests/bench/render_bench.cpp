// The bytes the renderer writes while the real program runs in a game directory: from the
// start to the first key wait (the title sweep's frames included), then per highlight move.
// Beside each it prints the least bytes that make the same cell changes at each flush, and
// the CPU instructions are left to callgrind (see tests/bench/bench.py).
//   qova_render_bench GAME_DIRECTORY [MOVES]
// Prints "name value" lines for the benchmark script.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>

#include "app/program_entry.h"
#include "platform/console/code_page_437.h"
#include "platform/console/console.h"
#include "platform/console/renderer.h"
#include "platform/console/terminfo.h"
#include "platform/process/program_end.h"

namespace {

// Least bytes for a cursor motion ("\033[C").
constexpr std::size_t kMotionBytes = 3;
// The least bytes that clear a terminal ("\033[2J").
constexpr std::size_t kClearBytes = 4;

Renderer Draw;
std::string Out;
// What the terminal shows after the last flush, as the model had it then.
Cell Shown[kScreenRows][kScreenColumns];
Cell LastPen;       // colours of the last cell sent
int EndColumn = 0;  // the terminal's cursor after the last flush
int EndRow = 0;
bool FirstFlush = true;
std::size_t Written = 0, Least = 0;
std::deque<KeyPress> Keys;
int Flushes = 0;

bool IsBlank(std::uint8_t c) { return c == ' ' || c == 0; }
bool LooksSame(const Cell& a, const Cell& b) {
  if (IsBlank(a.Char) && IsBlank(b.Char)) return a.Background == b.Background;
  return a == b;
}
bool SamePen(const Cell& a, const Cell& b) {
  return a.Foreground == b.Foreground && a.Background == b.Background && a.Blink == b.Blink;
}

// The least bytes of one SGR sequence that changes the colours of a cell into another's on an
// 8-colour terminal (xterm: a bright foreground is bold): "\033[" and "m", two characters for
// a colour, one for bold or blink (on, or off within a reset), a separator between them.
std::size_t ColourChangeBytes(const Cell& from, const Cell& to) {
  std::size_t parameters = 0, characters = 0;
  auto differs = [&](bool changed, std::size_t length) {
    if (!changed) return;
    ++parameters;
    characters += length;
  };
  differs((from.Foreground & 7) != (to.Foreground & 7) ||
              (from.Foreground == kTerminalColour) != (to.Foreground == kTerminalColour),
          2);
  differs(from.Background != to.Background, 2);
  differs((from.Foreground != kTerminalColour && from.Foreground >= 8) !=
              (to.Foreground != kTerminalColour && to.Foreground >= 8),
          1);
  differs(from.Blink != to.Blink, 1);
  return parameters == 0 ? 0 : 3 + characters + (parameters - 1);
}

// The least bytes that turn what the terminal shows into the model: each changed cell's
// UTF-8 bytes, a colour change where its colours differ from the cell sent before (a blank
// only needs its background), a motion
// wherever a changed cell does not follow the one before (or rewriting the cells between when
// that is shorter), and a motion for the cursor when it ends elsewhere.
std::size_t LeastForFlush() {
  std::size_t bytes = 0;
  if (FirstFlush) {
    bytes += kClearBytes;
    for (auto& row : Shown)
      for (Cell& cell : row) cell = Cell{};
    EndColumn = EndRow = 1;
  }
  int column = EndColumn, row = EndRow;
  for (int r = 1; r <= kScreenRows; ++r) {
    for (int c = 1; c <= kScreenColumns; ++c) {
      const Cell& want = CellAt(Screen, c, r);
      if (LooksSame(want, Shown[r - 1][c - 1])) continue;
      if (r != row || c != column) {
        std::size_t gap =
            r == row && c > column ? static_cast<std::size_t>(c - column) : kMotionBytes;
        bytes += std::min(gap, kMotionBytes);
      }
      if (!(IsBlank(want.Char) && want.Background == LastPen.Background) &&
          !SamePen(want, LastPen)) {
        bytes += ColourChangeBytes(LastPen, want);
        LastPen = want;
      }
      std::string glyph;
      AppendUtf8(glyph, Cp437ToUnicode(want.Char));
      bytes += glyph.size();
      Shown[r - 1][c - 1] = want;
      column = c + 1;
      row = r;
    }
  }
  if (Screen.CursorColumn != column || Screen.CursorRow != row) bytes += kMotionBytes;
  EndColumn = Screen.CursorColumn;
  EndRow = Screen.CursorRow;
  FirstFlush = false;
  return bytes;
}

void BenchPresent() {
  Least += LeastForFlush();
  Out.clear();
  RenderModel(Draw, Screen, TakeDamage(Screen), Out);
  Written += Out.size();
  ++Flushes;
}

void Print(const char* name, std::size_t written, std::size_t least, int flushes) {
  std::printf("%s %zu %zu %d\n", name, written, least, flushes);
}

bool FirstWait = true;
std::optional<KeyPress> BenchWaitKey() {
  if (FirstWait) {
    Print("first_screen", Written, Least, Flushes);
  } else {
    Print("move", Written, Least, Flushes);
  }
  FirstWait = false;
  Written = Least = 0;
  Flushes = 0;
  if (Keys.empty()) return KeyPress{27, false};
  KeyPress key = Keys.front();
  Keys.pop_front();
  return key;
}
void BenchPause(int) {}
void BenchNothing() {}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || chdir(argv[1]) != 0) {
    std::fprintf(stderr, "usage: qova_render_bench GAME_DIRECTORY [MOVES]\n");
    return 2;
  }
  int moves = argc > 2 ? std::atoi(argv[2]) : 8;
  for (int i = 0; i < moves; ++i) Keys.push_back(KeyPress{80, true});
  bool terminfo = LoadTerminfoOf("xterm", 1);
  TerminalCaps caps = terminfo ? LoadTerminalCaps() : AnsiTerminalCaps();
  caps.Utf8 = true;
  StartRenderer(Draw, caps);
  StartConsole(ConsoleHost{BenchPresent, BenchWaitKey, BenchPause, BenchNothing, BenchNothing,
                           BenchNothing});
  const char* arguments[] = {"qova", nullptr};
  RunQova(1, arguments);
  return 0;
}
