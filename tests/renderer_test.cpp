// The renderer judged by effect: its bytes go into libvterm, an 80 x 25 terminal emulator,
// and the tests look at what that terminal shows (glyphs, colours, attributes, cursor), and
// at how many bytes a change costs. Columns and rows count from 1.
#include "platform/console/renderer.h"

#include <random>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <vterm.h>

#include "platform/console/code_page_437.h"

#include <term.h>

namespace {

// The capabilities terminfo gives for a terminal type.
TerminalCaps CapsOf(const char* type) {
  int error = 0;
  EXPECT_EQ(setupterm(type, 1, &error), 0) << type;
  TerminalCaps caps = LoadTerminalCaps();
  del_curterm(cur_term);
  return caps;
}

// What the emulator shows in a cell, in terms the tests compare.
struct Shown {
  char32_t Glyph;  // a blank shows as ' '
  int Foreground;  // colour index, -1 the default
  int Background;
  bool Bold;
  bool Blink;
  bool Reverse;
};

class RendererTest : public ::testing::Test {
 protected:
  void SetUp() override { Start(AnsiTerminalCaps()); }
  void TearDown() override { vterm_free(vt_); }

  // A fresh emulator and renderer of the given size, and a blank model.
  void Start(const TerminalCaps& caps, int width = kScreenColumns, int height = kScreenRows) {
    if (vt_ != nullptr) vterm_free(vt_);
    vt_ = vterm_new(height, width);
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen_, 1);
    StartRenderer(renderer_, caps);
    ResizeRenderer(renderer_, width, height);
    model_ = ScreenModel{};
    ModelClear(model_);
  }

  // Presents the model; returns the bytes, which the emulator has taken.
  std::string Present() {
    std::string out;
    RenderModel(renderer_, model_, TakeDamage(model_), out);
    Feed(out);
    return out;
  }

  void Feed(std::string_view bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }

  // Writes code page 437 bytes into the model at (column, row) in the colours.
  void Write(int column, int row, std::string_view bytes, std::uint8_t foreground = 7,
             std::uint8_t background = 0, bool blink = false) {
    ModelMoveCursor(model_, column, row);
    model_.Foreground = foreground;
    model_.Background = background;
    model_.Blink = blink;
    for (char c : bytes) ModelPutByte(model_, static_cast<std::uint8_t>(c));
  }

  // What the emulator shows at (column, row).
  Shown At(int column, int row) const {
    VTermScreenCell cell;
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
    auto index = [](const VTermColor& colour, bool isDefault) {
      return isDefault ? -1 : static_cast<int>(colour.indexed.idx);
    };
    return Shown{cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]),
                 index(cell.fg, VTERM_COLOR_IS_DEFAULT_FG(&cell.fg)),
                 index(cell.bg, VTERM_COLOR_IS_DEFAULT_BG(&cell.bg)),
                 cell.attrs.bold != 0,
                 cell.attrs.blink != 0,
                 cell.attrs.reverse != 0};
  }

  // The glyphs of count cells of a row from a column on.
  std::u32string RowGlyphs(int row, int from, int count) const {
    std::u32string glyphs;
    for (int column = from; column < from + count; ++column) glyphs += At(column, row).Glyph;
    return glyphs;
  }

  // The emulator's cursor as (column, row).
  std::pair<int, int> Cursor() const {
    VTermPos position;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &position);
    return {position.col + 1, position.row + 1};
  }

  // Every cell of the emulator shows the model's glyph and background, and a non-blank one
  // its foreground (as a 16-colour terminal shows it) and blink.
  void ExpectShowsModel() const {
    for (int row = 1; row <= kScreenRows; ++row) {
      for (int column = 1; column <= kScreenColumns; ++column) {
        const Cell& cell = CellAt(model_, column, row);
        Shown shown = At(column, row);
        ASSERT_EQ(shown.Glyph, Cp437ToUnicode(cell.Char)) << column << "," << row;
        int background = cell.Background == kTerminalColour ? -1 : kAnsi[cell.Background];
        ASSERT_EQ(shown.Background, background) << column << "," << row;
        if (cell.Char == ' ' || cell.Char == 0) continue;
        int foreground = cell.Foreground == kTerminalColour
                             ? -1
                             : kAnsi[cell.Foreground & 7] + (cell.Foreground & 8);
        ASSERT_EQ(shown.Foreground, foreground) << column << "," << row;
        ASSERT_EQ(shown.Blink, cell.Blink) << column << "," << row;
      }
    }
  }

  static constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  Renderer renderer_;
  ScreenModel model_;
};

// Glyphs and colours.

TEST_F(RendererTest, RowShowsUnicodeGlyphsInItsColours) {
  Write(3, 2, "\xC4\xFE\x01 A\x82\xDB", 14, 1);
  Present();
  EXPECT_EQ(RowGlyphs(2, 3, 7), U"─■☺ Aé█");
  for (int column = 3; column < 10; ++column) {
    EXPECT_EQ(At(column, 2).Foreground, 11);  // yellow: bright brown
    EXPECT_EQ(At(column, 2).Background, 4);   // blue
  }
  EXPECT_EQ(At(2, 2).Background, -1);
  EXPECT_EQ(At(10, 2).Background, -1);
}

TEST_F(RendererTest, ByteZeroShowsAsBlank) {
  Write(1, 1, std::string_view("a\0b", 3));
  Present();
  EXPECT_EQ(RowGlyphs(1, 1, 3), U"a b");
}

// The PC colour numbers as terminal colour indexes: with 16 colours bright ones are 8-15;
// with 8 colours (xterm, the Linux console) they are bold.
TEST_F(RendererTest, PcColoursMapToTerminalColours) {
  struct Case {
    const char* Terminal;
    int Foreground[16];
    bool Bold[16];
  };
  const Case cases[] = {
      {"ansi16", {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15}, {}},
      {"xterm",
       {0, 4, 2, 6, 1, 5, 3, 7, 0, 4, 2, 6, 1, 5, 3, 7},
       {false, false, false, false, false, false, false, false, true, true, true, true, true, true,
        true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Terminal);
    Start(std::string_view(c.Terminal) == "ansi16" ? AnsiTerminalCaps() : CapsOf(c.Terminal));
    for (int colour = 0; colour < 16; ++colour) {
      auto pc = static_cast<std::uint8_t>(colour);
      Write(colour + 1, 1, "X", pc, static_cast<std::uint8_t>(pc % 8));
    }
    Present();
    for (int colour = 0; colour < 16; ++colour) {
      EXPECT_EQ(At(colour + 1, 1).Foreground, c.Foreground[colour]) << colour;
      EXPECT_EQ(At(colour + 1, 1).Bold, c.Bold[colour]) << colour;
      EXPECT_EQ(At(colour + 1, 1).Background, kAnsi[colour % 8]) << colour;
    }
  }
}

// Neighbouring cells with different colours and blink: each shows its own, whatever came
// before it (the terminal's own colours, blanks that need only a background, blink turned off).
TEST_F(RendererTest, EachCellShowsItsOwnAttributes) {
  struct Case {
    char Char;
    std::uint8_t Foreground, Background;
    bool Blink;
    int ShownForeground, ShownBackground;
  };
  const Case cases[] = {
      {'R', 12, 4, false, 9, 1},
      {'D', kTerminalColour, kTerminalColour, false, -1, -1},
      {'F', kTerminalColour, 2, false, -1, 2},
      {'B', 10, kTerminalColour, true, 10, -1},
      {' ', 10, 3, true, -1, 6},  // a blank: only its background is seen
      {' ', 7, kTerminalColour, false, -1, -1},
      {'x', 15, 1, true, 15, 4},
      {'y', 15, 1, false, 15, 4},
  };
  int column = 1;
  for (const Case& c : cases)
    Write(column++, 1, std::string(1, c.Char), c.Foreground, c.Background, c.Blink);
  Present();
  column = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(column);
    Shown shown = At(column++, 1);
    EXPECT_EQ(shown.Glyph, static_cast<char32_t>(c.Char));
    if (c.Char != ' ') {
      EXPECT_EQ(shown.Foreground, c.ShownForeground);
      EXPECT_EQ(shown.Blink, c.Blink);
    }
    EXPECT_EQ(shown.Background, c.ShownBackground);
  }
}

TEST_F(RendererTest, WithoutColoursABackgroundShowsReversed) {
  Start(CapsOf("vt100"));
  Write(1, 1, "Hi", 15, 1);
  Write(3, 1, "lo", 7, 0);
  std::string out = Present();
  EXPECT_EQ(out.find("$<"), std::string::npos);  // padding delays are not sent
  EXPECT_TRUE(At(1, 1).Reverse);
  EXPECT_TRUE(At(1, 1).Bold);
  EXPECT_FALSE(At(3, 1).Reverse);
  EXPECT_FALSE(At(3, 1).Bold);
}

// The SGR parameters in the bytes that choose a colour: 30-39, 40-49 (38 and 48 with their
// colour numbers), 90-97 and 100-107.
std::vector<std::string> ColourParameters(std::string_view bytes) {
  std::vector<std::string> found;
  for (std::size_t at = bytes.find("\033["); at != std::string_view::npos;
       at = bytes.find("\033[", at + 1)) {
    std::size_t end = bytes.find_first_not_of("0123456789;", at + 2);
    if (end == std::string_view::npos || bytes[end] != 'm') continue;
    std::string_view parameters = bytes.substr(at + 2, end - at - 2);
    for (std::size_t from = 0; from <= parameters.size();) {
      std::size_t to = std::min(parameters.find(';', from), parameters.size());
      int n = parameters.substr(from, to - from).empty()
                  ? 0
                  : std::stoi(std::string(parameters.substr(from, to - from)));
      if ((n >= 30 && n <= 49) || (n >= 90 && n <= 97) || (n >= 100 && n <= 107))
        found.emplace_back(parameters);
      from = to + 1;
    }
  }
  return found;
}

// Without colours by choice (NO_COLOR), a colour terminal is drawn as a monochrome one: not
// one colour sequence, the highlight and the coloured panels in reverse video, bright
// foregrounds bold.
TEST_F(RendererTest, DroppedColoursSendNoColourAndShowAsBoldAndReverse) {
  for (const char* type : {"xterm-256color", "linux"}) {
    SCOPED_TRACE(type);
    TerminalCaps caps = CapsOf(type);
    DropColours(caps);
    Start(caps);
    Write(1, 1, "highlight", 0, 7);
    Write(1, 2, "hotkey", 15, 0);
    Write(1, 3, "panel", 14, 1);
    Write(1, 4, "plain", 7, 0);
    Write(1, 5, "sweep", 4, kTerminalColour, true);
    std::string out = Present();
    ModelClear(model_);
    out += Present();
    Write(1, 1, "again", 15, 4);
    out += Present();
    RenderHandOver(renderer_, model_, out);
    out += RenderRestore(renderer_, model_);
    EXPECT_EQ(ColourParameters(out), std::vector<std::string>{});
  }
  Start([] {
    TerminalCaps caps = CapsOf("xterm-256color");
    DropColours(caps);
    return caps;
  }());
  Write(1, 1, "highlight", 0, 7);
  Write(1, 2, "hotkey", 15, 0);
  Write(1, 3, "panel", 14, 1);
  Write(1, 4, "plain", 7, 0);
  Present();
  EXPECT_TRUE(At(1, 1).Reverse);
  EXPECT_FALSE(At(1, 1).Bold);
  EXPECT_FALSE(At(1, 2).Reverse);
  EXPECT_TRUE(At(1, 2).Bold);
  EXPECT_TRUE(At(1, 3).Reverse);
  EXPECT_TRUE(At(1, 3).Bold);
  EXPECT_FALSE(At(1, 4).Reverse);
  EXPECT_FALSE(At(1, 4).Bold);
  for (int row = 1; row <= 4; ++row) {
    EXPECT_EQ(At(1, row).Foreground, -1) << row;
    EXPECT_EQ(At(1, row).Background, -1) << row;
  }
}

// Bracketed paste: from the description (xterm's and tmux's have it), else by the family the
// terminal's name names.
TEST(BracketedPasteTest, TakenFromTheDescriptionElseFromTheTerminalsFamily) {
  struct Case {
    const char* Type;  // a description terminfo has, or nullptr: one it does not know
    const char* Name;
    bool Paste;
  };
  for (Case c : {Case{"xterm", "xterm", true},
                 {"tmux-256color", "tmux-256color", true},
                 {"screen", "screen", true},
                 {"screen-256color", "screen.xterm-256color", true},
                 {nullptr, "xterm-kitty", true},
                 {"linux", "linux", false},
                 {"vt100", "vt100", false},
                 {nullptr, "xtermish", false},
                 {nullptr, "", false}}) {
    SCOPED_TRACE(c.Name);
    TerminalCaps caps = c.Type != nullptr ? CapsOf(c.Type) : AnsiTerminalCaps();
    AddBracketedPaste(caps, c.Name);
    EXPECT_EQ(caps.PasteOn, c.Paste ? "\033[?2004h" : "");
    EXPECT_EQ(caps.PasteOff, c.Paste ? "\033[?2004l" : "");
  }
}

// The mode is on while the program draws: set at the first present and after another program
// had the terminal, off when it is handed over and in the bytes that give it back.
TEST_F(RendererTest, BracketedPasteIsOnWhileTheProgramHasTheTerminal) {
  TerminalCaps caps = CapsOf("xterm");
  Start(caps);
  const std::string on = "\033[?2004h", off = "\033[?2004l";
  auto count = [](const std::string& bytes, const std::string& what) {
    int n = 0;
    for (std::size_t at = bytes.find(what); at != std::string::npos; at = bytes.find(what, at + 1))
      ++n;
    return n;
  };
  EXPECT_EQ(count(Present(), on), 1);
  Write(1, 1, "x");
  EXPECT_EQ(count(Present(), on), 0);
  std::string handOver;
  RenderHandOver(renderer_, model_, handOver);
  EXPECT_EQ(count(handOver, off), 1);
  ForgetTerminal(renderer_);
  EXPECT_EQ(count(Present(), on), 1);
  std::string restore = RenderRestore(renderer_, model_);
  EXPECT_EQ(count(restore, off), 1);
  char buffer[256];
  std::size_t length = RenderRestore(renderer_, model_, buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer, length), restore);
  ResizeRenderer(renderer_, 60, 20);  // the notice keeps the mode
  EXPECT_EQ(count(Present(), off), 0);
}

TEST_F(RendererTest, AsciiStandInsWithoutUtf8) {
  TerminalCaps caps = AnsiTerminalCaps();
  caps.Utf8 = false;
  Start(caps);
  Write(1, 1, "\xC4\xFE\xDA\x82x");
  std::string out = Present();
  EXPECT_EQ(RowGlyphs(1, 1, 5), U"-#+ex");
  for (char c : out) EXPECT_LT(static_cast<unsigned char>(c), 0x80);
}

// Only what changed is sent.

TEST_F(RendererTest, SecondPresentSendsOnlyTheChangedCell) {
  for (int row = 1; row <= kScreenRows; ++row)
    Write(1, row, std::string(80, static_cast<char>('a' + row % 26)), 7, 1);
  Present();
  Write(40, 12, "Z", 7, 1);
  ModelMoveCursor(model_, 1, 1);
  std::string out = Present();
  EXPECT_LT(out.size(), 20u) << out;
  EXPECT_EQ(At(40, 12).Glyph, U'Z');
  ExpectShowsModel();
  EXPECT_EQ(Present(), "");  // nothing changed since
}

TEST_F(RendererTest, RewritingTheSameCellsSendsNothing) {
  Write(5, 5, "same", 14, 1);
  Present();
  Write(5, 5, "same", 14, 1);
  ModelMoveCursor(model_, 1, 1);
  EXPECT_EQ(Present(), "\033[1H");  // only the cursor moves (ECMA-48: column 1 left out)
}

TEST_F(RendererTest, AWriteUndoneBeforeThePresentSendsNothing) {
  Write(1, 2, "abc", 7, 1);
  ModelMoveCursor(model_, 1, 1);
  Present();
  Write(2, 2, "X", 14, 4);
  Write(2, 2, "b", 7, 1);  // the terminal already shows this
  ModelMoveCursor(model_, 1, 1);
  EXPECT_EQ(Present(), "");
}

// The damage the model keeps: a span per row around what was written; a clear or a scroll
// damages everything; taking it leaves none.
TEST(ScreenDamageTest, SpansFollowTheWrites) {
  ScreenModel model;
  ModelClear(model);
  ScreenDamage all = TakeDamage(model);
  for (int row = 0; row < kScreenRows; ++row) {
    EXPECT_EQ(all.First[row], 1);
    EXPECT_EQ(all.Last[row], kScreenColumns);
  }
  ModelMoveCursor(model, 40, 3);
  ModelPutByte(model, 'x');
  ModelMoveCursor(model, 5, 3);
  ModelPutByte(model, 'y');
  ModelMoveCursor(model, 80, 7);
  ModelPutByte(model, 'z');  // wraps the cursor to row 8 without writing there
  ScreenDamage some = TakeDamage(model);
  EXPECT_EQ(some.First[2], 5);
  EXPECT_EQ(some.Last[2], 40);
  EXPECT_EQ(some.First[6], 80);
  EXPECT_EQ(some.First[7], 0);
  EXPECT_EQ(TakeDamage(model).First[2], 0);
  ModelMoveCursor(model, 1, 25);
  ModelPutByte(model, '\n');
  EXPECT_EQ(TakeDamage(model).First[0], 1);
}

TEST_F(RendererTest, CellsCloseTogetherNeedNoCursorMove) {
  Write(1, 3, "abcdefghij");
  ModelMoveCursor(model_, 2, 3);
  Present();
  Write(2, 3, "B");
  Write(5, 3, "E");  // a gap of two cells the terminal already shows
  ModelMoveCursor(model_, 6, 3);
  std::string out = Present();
  EXPECT_EQ(out.size(), 4u) << out;  // B, the gap rewritten, E
  EXPECT_EQ(RowGlyphs(3, 1, 10), U"aBcdEfghij");
}

TEST_F(RendererTest, ClearedScreenIsSentAsAClear) {
  for (int row = 1; row <= kScreenRows; ++row) Write(1, row, std::string(80, '#'));
  Present();
  model_.Foreground = model_.Background = kTerminalColour;
  ModelClear(model_);
  Write(10, 10, "word", kTerminalColour, kTerminalColour);
  std::string out = Present();
  EXPECT_NE(out.find(renderer_.Caps.Clear), std::string::npos);
  EXPECT_LT(out.size(), 60u) << out;
  EXPECT_EQ(RowGlyphs(10, 10, 4), U"word");
  ExpectShowsModel();
}

TEST_F(RendererTest, ColouredClearUsesBackgroundColourErase) {
  TerminalCaps caps = AnsiTerminalCaps();
  caps.BackgroundColourErase = true;
  Start(caps);
  Present();
  model_.Background = 1;
  ModelClear(model_);
  Write(1, 1, "title", 15, 1);
  std::string out = Present();
  EXPECT_LT(out.size(), 60u) << out;
  ExpectShowsModel();
}

TEST_F(RendererTest, ModelScrollRedrawsEveryRow) {
  for (int row = 1; row <= kScreenRows; ++row) Write(1, row, "row " + std::to_string(row));
  Present();
  Write(1, 25, "\n");  // scrolls up one row
  Present();
  EXPECT_EQ(RowGlyphs(1, 1, 5), U"row 2");
  EXPECT_EQ(RowGlyphs(24, 1, 6), U"row 25");
  EXPECT_EQ(RowGlyphs(25, 1, 6), U"      ");
  ExpectShowsModel();
}

// Many Presents of random changes (runs of text and blanks in random colours, clears,
// scrolls, cursor moves): after each the terminal shows exactly the model.
TEST_F(RendererTest, RandomChangesKeepTheTerminalInStepWithTheModel) {
  struct Case {
    const char* Name;
    bool BackgroundColourErase;
    bool OtherMotions;  // cursor motions the renderer does not write itself
  };
  for (Case variant : {Case{"plain", false, false}, Case{"background colour erase", true, false},
                       Case{"other motions", false, true}}) {
    SCOPED_TRACE(variant.Name);
    TerminalCaps caps = AnsiTerminalCaps();
    caps.BackgroundColourErase = variant.BackgroundColourErase;
    if (variant.OtherMotions) {
      caps.CursorAddress = "\033[%p1%{1}%+%d;%p2%{1}%+%df";  // through the interpreter
      caps.ColumnAddress = "\033[%i%p1%d`";
      caps.CursorRight = "\033[%p1%da";
    }
    Start(caps);
    std::mt19937 random(437);
    auto below = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    auto colour = [&](int n) {
      return below(5) == 0 ? kTerminalColour : static_cast<std::uint8_t>(below(n));
    };
    for (int round = 0; round < 60; ++round) {
      if (below(8) == 0) {
        model_.Background = colour(8);
        ModelClear(model_);
      }
      for (int run = below(12); run > 0; --run) {
        std::string text(static_cast<std::size_t>(1 + below(30)), ' ');
        bool blanks = below(3) == 0;
        for (char& c : text) c = blanks ? ' ' : static_cast<char>(1 + below(255));
        Write(1 + below(80), 1 + below(25), text, colour(16), colour(8), below(6) == 0);
      }
      if (below(10) == 0) Write(1, 25, "\n");
      ModelMoveCursor(model_, 1 + below(80), 1 + below(25));
      Present();
      ASSERT_NO_FATAL_FAILURE(ExpectShowsModel()) << "round " << round;
      ASSERT_EQ(Cursor(), std::make_pair(model_.CursorColumn, model_.CursorRow));
    }
  }
}

// The cursor.

TEST_F(RendererTest, TerminalCursorStandsAtTheModelCursor) {
  struct Case {
    int Column, Row;
  };
  for (Case c : {Case{1, 1}, Case{10, 5}, Case{80, 1}, Case{1, 25}, Case{80, 25}}) {
    ModelMoveCursor(model_, c.Column, c.Row);
    Present();
    EXPECT_EQ(Cursor(), std::make_pair(c.Column, c.Row));
  }
}

TEST_F(RendererTest, FullLastRowDoesNotScroll) {
  Write(1, 1, "top");
  Write(1, 25, std::string(79, '-'));
  CellAt(model_, 80, 25) = Cell{'!', 7, 0, false};  // written in place: the model does not scroll
  DamageCell(model_.Damage, 80, 25);
  Present();
  EXPECT_EQ(RowGlyphs(1, 1, 3), U"top");
  EXPECT_EQ(At(80, 25).Glyph, U'!');
  EXPECT_EQ(Cursor(), std::make_pair(model_.CursorColumn, model_.CursorRow));
}

// A terminal that scrolls when its own last cell is written (am without xenl) never gets that
// cell; every other cell, the model's corner on a larger terminal among them, is drawn.
TEST_F(RendererTest, OnlyTheTerminalsOwnLastCellIsLeftOutWhereWritingItScrolls) {
  struct Case {
    bool ScrollsAtLastCell;
    int Width, Height;
    bool CornerDrawn;
  };
  for (Case c : {Case{true, 80, 25, false}, Case{true, 100, 30, true}, Case{false, 80, 25, true},
                 Case{false, 100, 30, true}}) {
    SCOPED_TRACE(std::to_string(c.Width) + "x" + std::to_string(c.Height) +
                 (c.ScrollsAtLastCell ? " am without xenl" : " am with xenl"));
    TerminalCaps caps = AnsiTerminalCaps();
    caps.ScrollsAtLastCell = c.ScrollsAtLastCell;
    Start(caps, c.Width, c.Height);
    Write(1, 1, "top");
    Write(1, 25, std::string(79, '-'));
    CellAt(model_, 80, 25) = Cell{'!', 7, 0, false};
    DamageCell(model_.Damage, 80, 25);
    Present();
    EXPECT_EQ(RowGlyphs(1, 1, 3), U"top");
    EXPECT_EQ(At(79, 25).Glyph, U'-');
    EXPECT_EQ(At(80, 25).Glyph, c.CornerDrawn ? U'!' : U' ');
  }
}

// Sizes and other programs.

TEST_F(RendererTest, LargerTerminalShowsTheModelTopLeftAndBlankElsewhere) {
  Start(AnsiTerminalCaps(), 100, 30);
  Feed("\033[28;90Hleft over by the shell");
  Write(1, 1, "corner");
  Present();
  EXPECT_EQ(RowGlyphs(1, 1, 6), U"corner");
  EXPECT_EQ(RowGlyphs(28, 90, 10), std::u32string(10, U' '));
}

TEST_F(RendererTest, SmallTerminalGetsANoticeUntilItGrows) {
  Write(1, 1, "menu");
  ResizeRenderer(renderer_, 60, 20);
  std::string notice = Present();
  EXPECT_NE(notice.find(TooSmallNotice(60, 20)), std::string::npos);
  EXPECT_EQ(TooSmallNotice(60, 20),
            "Qovana needs a terminal of at least 80 x 25 (this one is 60x20): please enlarge the "
            "window.");
  EXPECT_EQ(Present(), "");
  ResizeRenderer(renderer_, 80, 25);
  Present();
  EXPECT_EQ(RowGlyphs(1, 1, 6), U"menu  ");
  ExpectShowsModel();
}

TEST_F(RendererTest, AfterAnotherProgramOnlyRedrawnCellsAreSent) {
  Write(1, 3, "mine");
  Write(1, 4, "kept");
  Present();
  Feed("\033[3;1Hchild\033[10;1Hchild output");
  ForgetTerminal(renderer_);
  Write(1, 3, "mine");  // the same as before, but the terminal no longer shows it
  Present();
  EXPECT_EQ(RowGlyphs(3, 1, 5), U"mined");  // the rest of the child's word stays
  EXPECT_EQ(RowGlyphs(4, 1, 4), U"kept");
  EXPECT_EQ(RowGlyphs(10, 1, 12), U"child output");
}

TEST_F(RendererTest, HandOverLeavesTheModelColoursAtTheCursor) {
  Present();
  Write(5, 7, "");
  model_.Foreground = 14;
  model_.Background = 1;
  std::string out;
  RenderHandOver(renderer_, model_, out);
  Feed(out);
  Feed("x");
  EXPECT_EQ(At(5, 7).Glyph, U'x');
  EXPECT_EQ(At(5, 7).Foreground, 11);
  EXPECT_EQ(At(5, 7).Background, 4);
}

TEST_F(RendererTest, FarewellLeavesDefaultColoursAtTheModelCursor) {
  Write(1, 12, "bye", 15, 4, true);
  Present();
  Feed(RenderRestore(renderer_, model_));
  EXPECT_EQ(Cursor(), std::make_pair(4, 12));
  Feed("$");
  Shown prompt = At(4, 12);
  EXPECT_EQ(prompt.Glyph, U'$');
  EXPECT_EQ(prompt.Foreground, -1);
  EXPECT_EQ(prompt.Background, -1);
  EXPECT_FALSE(prompt.Blink);
  EXPECT_EQ(RowGlyphs(12, 1, 3), U"bye");
}

}  // namespace
