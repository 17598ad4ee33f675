// The start-up build and the main screen: layout, list rows, menu bar, rebuilds.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/main_screen.h"
#include "frame/program_state.h"
#include "platform/console/console.h"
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
  EXPECT_EQ(RowTextTrimmed(10),
            " (NOTE: If no description was found, only directory name is shown.)");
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
  EXPECT_EQ(TestHost.ClockMs, kSweepMs);  // the sweep only: no pause before the first scan
}

// A directory name and a description hold control bytes: each shows as its PC glyph in its
// own cell of the list row, also where the highlight is drawn over it and off it again, and
// no other row changes. The other rows are compared with those of the same game whose patch
// has printable stand-ins for the control bytes.
TEST_F(MainScreenTest, ControlBytesInNamesAndDescriptionsShowAsGlyphsInTheirOwnRow) {
  const std::string name = "A\bB\x1b\x7f\tC";
  // (CR and LF end a line of the listing and of the description file, so neither holds one.)
  const std::string description = "x\by\x1bw\x7fv\tu\x07t\x01s";
  auto standIns = [](std::string text) {
    for (char& c : text) c = static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '!' : c;
    return text;
  };
  // The patch's row, and the other rows, after the keys.
  struct Shown {
    int PatchRow = 0;
    std::vector<std::string> Rows;
  };
  auto show = [this](const std::string& patch, const std::string& text,
                     const std::vector<int>& keys) {
    MakeCompiledPatch(patch, text);
    PushKeys(keys);
    EXPECT_EQ(RunProgram(), kScriptExhausted);
    std::filesystem::remove_all(root_ / "game" / patch);
    Shown shown;
    for (int row = 1; row <= kScreenRows; ++row) {
      shown.Rows.push_back(RowText(row));
      if (row < 12 || row > 19) continue;
      // The list rows, which the scan fills in directory order: one for the patch, the
      // others empty.
      if (RowText(row).starts_with(" NAME: ")) {
        EXPECT_EQ(shown.PatchRow, 0) << "a second patch row " << row;
        shown.PatchRow = row;
      } else {
        EXPECT_EQ(RowTextTrimmed(row), " --EMPTY--") << "row " << row;
      }
      shown.Rows.back().clear();
    }
    return shown;
  };
  MakeGame();
  for (const std::vector<int>& keys : {std::vector<int>{}, {-Keys::Down, -Keys::Down}}) {
    SCOPED_TRACE(keys.empty() ? "at start-up" : "after Down, Down");
    Shown crafted = show(name, description, keys);
    ASSERT_NE(crafted.PatchRow, 0);
    EXPECT_EQ(RowTextTrimmed(crafted.PatchRow), " NAME: \"" + name + "\" :" + description);
    EXPECT_EQ(TestHost.Bells, 0);
    Shown plain = show(standIns(name), standIns(description), keys);
    for (int row = 1; row <= kScreenRows; ++row)
      EXPECT_EQ(crafted.Rows[static_cast<std::size_t>(row - 1)],
                plain.Rows[static_cast<std::size_t>(row - 1)])
          << "row " << row;
  }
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
  for (Hotkey h : {Hotkey{2, 23, 'H'},
                   {11, 24, 'I'},
                   {20, 23, 'Q'},
                   {30, 23, 'O'},
                   {44, 23, 'D'},
                   {54, 23, 'R'},
                   {67, 23, 'S'},
                   {75, 23, 'A'}}) {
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
  EXPECT_EQ(TestHost.ClockMs, 2 * kSweepMs + 300);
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

// Two instances in one game directory (two terminals, o pressed in both) share temp.txt:
// each scan with its removals takes its turn, so neither finds the other's listing gone.
TEST_F(MainScreenTest, TwoInstancesInOneGameDirectoryTakeTurnsAtTheListing) {
  MakeGame();
  MakeCompiledPatch("CTF");
  for (int i = 0; i < 3000; ++i) MakeDir("game/d" + std::to_string(i));
  WriteFile("sib/file", "outside");
  std::string sibling = Snapshot("sib");
  std::vector<pid_t> instances;
  int start[2];
  ASSERT_EQ(pipe(start), 0);
  for (int instance = 0; instance < 2; ++instance) {
    pid_t child = fork();
    if (child == 0) {
      close(start[1]);
      char go;
      ssize_t ignored = read(start[0], &go, 1);  // both start together
      (void)ignored;
      StartTestConsole();
      for (int rebuild = 0; rebuild < 40; ++rebuild) PushKey('o');
      PushKey(27);
      _exit(RunProgram());
    }
    instances.push_back(child);
  }
  close(start[0]);
  close(start[1]);
  for (pid_t child : instances) {
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);  // Escape: no "File error 2" on the way
  }
  EXPECT_FALSE(Exists("game/temp.txt") || Exists("game/TEMP.TXT"));
  EXPECT_TRUE(Exists("game/CTF/PROGS.DAT"));
  EXPECT_EQ(Snapshot("sib"), sibling);
}

}  // namespace
