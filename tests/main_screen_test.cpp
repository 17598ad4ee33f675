// The start-up build and the main screen: layout, list rows, menu bar, rebuilds.
#include <gtest/gtest.h>

#include "app/main_screen.h"
#include "catalogue/patch_table.h"
#include "platform/console.h"
#include "tests/console_test_host.h"
#include "tests/test_support.h"

namespace {

class MainScreenTest : public GameDirTest {};

TEST_F(MainScreenTest, TheFirstScreenAsTheUserSeesIt) {
  MakeGame();
  MakeCompiledPatch("CTF", "Capture the flag");
  MakeCompiledPatch("MYPATCH");
  EXPECT_EQ(RunProgram(), kScriptExhausted);  // stopped at the first key read

  EXPECT_EQ(RowTextTrimmed(1), std::string(29, ' ') + "Qovana v3.0 (QOVA)");
  EXPECT_EQ(RowText(5).substr(2, 76), std::string(76, '\xC4'));
  EXPECT_EQ(RowTextTrimmed(7), " Searching for Quake C patches ...");
  EXPECT_EQ(RowTextTrimmed(8), "");
  EXPECT_EQ(RowTextTrimmed(9), " The following patches were found ...");
  EXPECT_EQ(RowTextTrimmed(10), " (NOTE: If no description was found, only directory name is shown.)");
  EXPECT_EQ(RowTextTrimmed(11), "");
  EXPECT_EQ(RowTextTrimmed(12), " NAME: \"CTF\" :Capture the flag");
  EXPECT_EQ(RowTextTrimmed(13), " --EMPTY--");  // ID1 uses up its line
  EXPECT_EQ(RowTextTrimmed(14), " NAME: \"MYPATCH\" :");
  for (int row = 15; row <= 19; ++row) EXPECT_EQ(RowTextTrimmed(row), " --EMPTY--") << row;

  // Slot 1 highlighted, the others light grey on black, only on the row's text.
  EXPECT_EQ(CellAt(Screen, 1, 12), (Cell{' ', 0, 7, false}));
  EXPECT_EQ(CellAt(Screen, 30, 12).Background, 7);
  EXPECT_EQ(CellAt(Screen, 31, 12).Background, kTerminalColour);
  EXPECT_EQ(CellAt(Screen, 2, 13), (Cell{'-', 7, 0, false}));
  EXPECT_EQ(CellAt(Screen, 18, 14).Char, ':');
  EXPECT_EQ(CellAt(Screen, 19, 14).Background, kTerminalColour);  // an 18-character row

  // The first screen keeps the terminal's own colours; the sweep leaves foreground 7.
  EXPECT_EQ(CellAt(Screen, 30, 1).Foreground, kTerminalColour);
  EXPECT_EQ(CellAt(Screen, 2, 7).Foreground, 7);
  EXPECT_EQ(CellAt(Screen, 2, 7).Background, kTerminalColour);
  EXPECT_EQ(Screen.CursorColumn, 1);
  EXPECT_EQ(Screen.CursorRow, 13);
  EXPECT_FALSE(Exists("game/temp.txt"));
  EXPECT_EQ(TestHost.ClockMs, 73 * 5 * 5);  // the sweep only: no pause before the first scan
}

TEST_F(MainScreenTest, TheMenuBarCellByCell) {
  MakeGame();
  MakeCompiledPatch("CTF");
  RunProgram();
  EXPECT_EQ(RowText(22), " " + std::string(78, '\xC4') + " ");
  EXPECT_EQ(RowText(23),
            " Help    Create    QOVA      Override      Delete    Rename   DOS Shell   About ");
  EXPECT_EQ(RowText(24),
            "          Info     Setup    Compilation    Patch     Patch                QOVA  ");
  struct Hotkey {
    int Column, Row;
    char Letter;
  };
  for (Hotkey h : {Hotkey{2, 23, 'H'}, {11, 24, 'I'}, {20, 23, 'Q'}, {30, 23, 'O'}, {44, 23, 'D'},
                   {54, 23, 'R'}, {67, 23, 'S'}, {75, 23, 'A'}}) {
    EXPECT_EQ(CellAt(Screen, h.Column, h.Row).Char, h.Letter);
    EXPECT_EQ(CellAt(Screen, h.Column, h.Row).Foreground, 15) << h.Letter;
    EXPECT_EQ(CellAt(Screen, h.Column + 1, h.Row).Foreground, 7) << h.Letter;
  }
  EXPECT_EQ(CellAt(Screen, 10, 23).Foreground, 7);  // "Create" has no hotkey
}

TEST_F(MainScreenTest, DisplayLines) {
  State = ProgramState{};
  State.PatchTable[1].DirName = "LONGNAME";
  State.PatchTable[1].Description = std::string(60, 'd');
  State.PatchTable[2].Description = "left over from an earlier build";
  BuildDisplayLines();
  EXPECT_EQ(State.PatchTable[1].DisplayLine.Length(), 79u);
  EXPECT_EQ(State.PatchTable[1].DisplayLine, " NAME: \"LONGNAME\" :" + std::string(60, 'd'));
  EXPECT_EQ(State.PatchTable[2].DisplayLine, " --EMPTY--");
}

TEST_F(MainScreenTest, RebuildsClearInLightGreyOnBlackAndPauseBeforeTheScan) {
  MakeGame();
  MakeCompiledPatch("CTF");
  PushKey('o');  // Override rebuilds the screen
  EXPECT_EQ(RunProgram(), kScriptExhausted);
  EXPECT_EQ(TestHost.ClockMs, 2 * 73 * 5 * 5 + 300);
  EXPECT_EQ(CellAt(Screen, 1, 1), (Cell{' ', 7, 0, false}));
  EXPECT_EQ(CellAt(Screen, 30, 1), (Cell{'Q', 7, 0, false}));
  EXPECT_EQ(RowTextTrimmed(12), " NAME: \"CTF\" :");
}

TEST_F(MainScreenTest, TheOverrideSwitchStartsWithTheQuickScan) {
  MakeGame();
  MakeSourcePatch("BROKEN", "defs.qc");  // would stop the full scan
  MakeCompiledPatch("CTF");
  EXPECT_EQ(RunProgram({"/O"}), kScriptExhausted);
  EXPECT_EQ(State.OverrideMode, 1);
  EXPECT_EQ(RowTextTrimmed(13), " NAME: \"CTF\" :");
}

}  // namespace
