// The command loop: its key table, the highlight's movements, the preface, the empty-slot
// guard and the rebuilds, through whole runs of the program on a small game directory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "frame/program_state.h"
#include "platform/console/console.h"
#include "tests/console_test_host.h"
#include "tests/test_support.h"

namespace {

class CommandLoopTest : public GameDirTest {
 protected:
  void SetUp() override {
    GameDirTest::SetUp();
    MakeGame();
    MakeCompiledPatch("ALPHA", "First patch");
    MakeCompiledPatch("BETA");
    // The shell the DOS-shell command runs: a stand-in that ends at once.
    WriteScript("bin/shell", "exit 0\n");
    setenv("SHELL", (root_ / "bin/shell").c_str(), 1);
  }

  // The slot whose row is highlighted (black on light grey in its second column), or 0.
  static int HighlightedSlot() {
    int found = 0;
    for (int slot = 1; slot <= 8; ++slot)
      if (CellAt(Screen, 2, 11 + slot).Background == 7) found = found == 0 ? slot : -1;
    return found;
  }
};

struct KeyCase {
  const char* Name;
  std::vector<int> Keys;
  int ExitCode;
  int Row;           // the row that shows which command ran
  std::string Text;  // what that row starts with (from column 1)
};

class KeyTableTest : public CommandLoopTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyTableTest, TheKeyRunsItsCommand) {
  const KeyCase& c = GetParam();
  PushKeys(c.Keys);
  EXPECT_EQ(RunProgram(), c.ExitCode);
  EXPECT_EQ(RowText(c.Row).substr(0, c.Text.size()), c.Text) << RowText(c.Row);
}

const std::string kHelpRow = " \xFE  To execute a patch";
const std::string kAboutRow = " The QOVA project started";
const std::string kListRow = " NAME: \"ALPHA\" :First patch";

INSTANTIATE_TEST_SUITE_P(
    Commands, KeyTableTest,
    ::testing::Values(
        KeyCase{"LowerH", {'h'}, kScriptExhausted, 7, kHelpRow},
        KeyCase{"AltF1", {-104}, kScriptExhausted, 7, kHelpRow},
        KeyCase{"LowerA", {'a'}, kScriptExhausted, 9, kAboutRow},
        KeyCase{"UpperA", {'A'}, kScriptExhausted, 9, kAboutRow},
        KeyCase{"F7", {-65}, kScriptExhausted, 9, kAboutRow},
        KeyCase{"CtrlF4", {-97}, kScriptExhausted, 9, kAboutRow},
        KeyCase{"Shell", {'s'}, 0, 8, " Type 'EXIT' to return to QOVA ..."},
        KeyCase{"Del", {-83}, 0, 8, " Type 'EXIT' to return to QOVA ..."},
        KeyCase{"CtrlLeft", {-115}, 0, 8, " Type 'EXIT' to return to QOVA ..."},
        KeyCase{"Setup", {'Q'}, kScriptExhausted, 21, "  Enter parameters : "},
        KeyCase{"PgDn", {-81}, kScriptExhausted, 21, "  Enter parameters : "},
        KeyCase{"AltF10", {-113}, kScriptExhausted, 21, "  Enter parameters : "},
        KeyCase{"Info", {'i'}, kScriptExhausted, 21, "  Enter description : "},
        KeyCase{"PgUp", {-73}, kScriptExhausted, 21, "  Enter description : "},
        KeyCase{"AltF2", {-105}, kScriptExhausted, 21, "  Enter description : "},
        KeyCase{"Escape", {27}, 1, 2, " Thank you for using QOVA ..."},
        KeyCase{"Delete", {'D'}, kScriptExhausted, 21, "  Are you sure [Y/N]?"},
        KeyCase{"F10", {-68}, kScriptExhausted, 21, "  Are you sure [Y/N]?"},
        KeyCase{"CtrlF7", {-100}, kScriptExhausted, 21, "  Are you sure [Y/N]?"},
        KeyCase{"Rename", {'r'}, kScriptExhausted, 21, "  New Name : "},
        KeyCase{"Ins", {-82}, kScriptExhausted, 21, "  New Name : "},
        KeyCase{"CtrlPrtSc", {-114}, kScriptExhausted, 21, "  New Name : "},
        // Enter on a patch reads quake_c.dat first; there is none here: error number 2.
        KeyCase{"Enter", {13}, 2, 12, ""}),
    [](const auto& test) { return std::string(test.param.Name); });

TEST_F(CommandLoopTest, KeysWithoutACommandDoNothing) {
  for (int key :
       std::vector<int>{'p', 'x', 'z', -71, -75, -77, -59, -60, -61, -62, -63, -64, -66, -67})
    PushKeys({key});
  EXPECT_EQ(RunProgram(), kScriptExhausted);
  EXPECT_EQ(HighlightedSlot(), 1);
  EXPECT_EQ(RowTextTrimmed(21), "");
  EXPECT_EQ(RowTextTrimmed(12), kListRow);
  EXPECT_EQ(TestHost.ClockMs, kSweepMs);  // no rebuild, no guard
}

// A paste on the main screen runs nothing, not even the commands of its letters, Enter or
// Escape: "dy" neither opens Delete nor answers it.
TEST_F(CommandLoopTest, APasteOnTheMainScreenRunsNothing) {
  PushPaste("dy");
  PushPaste("\x1b\rhqPi");
  PushKeyPress(KeyPress{Keys::Down, true, true});
  EXPECT_EQ(RunProgram(), kScriptExhausted);
  EXPECT_EQ(HighlightedSlot(), 1);
  EXPECT_EQ(RowTextTrimmed(21), "");
  EXPECT_EQ(RowTextTrimmed(12), kListRow);
  EXPECT_TRUE(Exists("game/ALPHA/PROGS.DAT"));
  EXPECT_EQ(TestHost.ClockMs, kSweepMs);  // no rebuild, no guard
}

TEST_F(CommandLoopTest, TheHighlightMovesAndWrapsAround) {
  struct Case {
    std::vector<int> Keys;
    int Slot;
  };
  for (const Case& c : {Case{{-80}, 2},
                        {{'P'}, 2},
                        {{-72}, 8},
                        {{'H'}, 8},
                        {{-80, -80, -72}, 2},
                        {std::vector<int>(8, -80), 1},
                        {{-72, -80}, 1}}) {
    StartTestConsole();
    PushKeys(c.Keys);
    RunProgram();
    EXPECT_EQ(HighlightedSlot(), c.Slot);
    EXPECT_EQ(State.SelectedSlot, c.Slot);
    EXPECT_EQ(Screen.CursorRow, 12 + c.Slot);  // the row below the highlight
    EXPECT_EQ(Screen.CursorColumn, 1);
  }
  // Only the row's text is highlighted.
  StartTestConsole();
  PushKeys({-80});
  RunProgram();
  EXPECT_EQ(CellAt(Screen, 15, 13).Background, 7);  // " NAME: "BETA" :" ends in column 15
  EXPECT_EQ(CellAt(Screen, 16, 13).Background, kTerminalColour);
}

TEST_F(CommandLoopTest, TheGuardRefusesAnEmptySlotAfter700Ms) {
  PushKeys({-80, -80, 'i'});  // slot 3 is empty: ALPHA, BETA, ID1 ...
  bool shown = false;
  TestHost.OnPause = [&] {
    if (RowTextTrimmed(21) == "  Cannot use an empty spot") shown = true;
  };
  EXPECT_EQ(RunProgram(), kScriptExhausted);
  EXPECT_TRUE(shown);
  EXPECT_EQ(RowTextTrimmed(21), "");
  EXPECT_EQ(TestHost.ClockMs, kSweepMs + 700);
  EXPECT_EQ(State.SelectionValid, 0);
  EXPECT_EQ(HighlightedSlot(), 3);
  EXPECT_EQ(Screen.CursorRow, 12);
  EXPECT_EQ(Screen.CursorColumn, 1);

  // Enter is refused the same way, also on a row that still had a description before.
  StartTestConsole();
  PushKeys({-72, 13});
  EXPECT_EQ(RunProgram(), kScriptExhausted);
  EXPECT_EQ(TestHost.ClockMs, kSweepMs + 700);
}

TEST_F(CommandLoopTest, TheGuardPassesAFilledSlotAfter700Ms) {
  PushKeys({'i'});
  EXPECT_EQ(RunProgram(), kScriptExhausted);
  EXPECT_EQ(TestHost.ClockMs, kSweepMs + 700);
  EXPECT_EQ(State.SelectionValid, 1);
}

TEST_F(CommandLoopTest, ThePrefaceAfterSetupMarksTheFirstCellOfTheHighlight) {
  // After Setup the cursor is at column 1 of row 12; the next command's preface writes its
  // light grey space there, on slot 1's highlighted bar.
  PushKeys({'q', 13, 'D'});
  RunProgram();
  EXPECT_EQ(HighlightedSlot(), 1);
  EXPECT_EQ(CellAt(Screen, 1, 12), (Cell{' ', 7, 0, false}));
  EXPECT_EQ(CellAt(Screen, 2, 12).Background, 7);
}

TEST_F(CommandLoopTest, OverrideUsesTheQuickScanForTheRestOfTheRun) {
  MakeSourcePatch("SOURCES");
  WriteFile("game/SOURCES/PROGS.DAT", "x");  // listed by the quick scan too
  PushKeys({-80, 'o'});
  RunProgram();
  EXPECT_EQ(State.OverrideMode, 1);
  EXPECT_EQ(HighlightedSlot(), 1);  // the rebuild starts over on slot 1
  // A full scan listed SOURCES for compilation; the quick scans keep its flag.
  EXPECT_EQ(RowTextTrimmed(15), " NAME: \"SOURCES\" :");
  EXPECT_EQ(State.PatchTable[4].CompileFlag, 1);

  StartTestConsole();
  PushKeys({'o', 'O', -79, 'h', 'x'});
  RunProgram();
  EXPECT_EQ(State.OverrideMode, 1);
  EXPECT_EQ(TestHost.ClockMs, kSweepMs + 3 * (kSweepMs + 300) + kSweepMs + (kSweepMs + 300));
}

TEST_F(CommandLoopTest, SetupBlanksThePromptAndKeepsTheHighlight) {
  PushKeys({-80, 'q'});
  PushText("+set x 1");
  PushKeys({13});
  RunProgram();
  EXPECT_EQ(HighlightedSlot(), 2);
  EXPECT_EQ(RowText(21).substr(2, 57), std::string(57, ' '));
  EXPECT_EQ(Screen.CursorRow, 12);
  EXPECT_EQ(ReadFile("game/quake_c.dat"), "// Qovana (QOVA) configuration file.\r\n+set x 1\r\n");
}

TEST_F(CommandLoopTest, HelpAndAboutReturnToARebuiltScreenAndPassTheSecondCodeOn) {
  PushKeys({-80, 'h', -72});  // Up answers the help screen with its 0; its 72 then moves up
  RunProgram();
  EXPECT_EQ(HighlightedSlot(), 8);
  StartTestConsole();
  PushKeys({'a', 27});  // Escape only leaves the about screen
  EXPECT_EQ(RunProgram(), kScriptExhausted);
  EXPECT_EQ(RowTextTrimmed(12), kListRow);
}

TEST_F(CommandLoopTest, EscapeLeavesOnlyTheThankYouLine) {
  PushKeys({27});
  EXPECT_EQ(RunProgram(), 1);
  for (int row = 1; row <= 25; ++row)
    EXPECT_EQ(RowTextTrimmed(row), row == 2 ? " Thank you for using QOVA ..." : "") << row;
  EXPECT_EQ(CellAt(Screen, 40, 20), (Cell{' ', 7, 0, false}));
}

}  // namespace
