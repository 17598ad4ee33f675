// The help and about screens, the DOS-shell hint and the installation check.
#include <gtest/gtest.h>

#include "frame/program_state.h"
#include "platform/console/console.h"
#include "screens/about_screen.h"
#include "screens/dos_shell.h"
#include "screens/help_screen.h"
#include "screens/install_check.h"
#include "tests/console_test_host.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;

// Drives the help, about, DOS-shell and installation-check screens against the test console and
// compares the text rows, colours and cursor position they leave. A key that a screen waits for is
// queued before the call. The installation tests lay out files below root_, then read the outcome
// through ExitCodeOf, where kReturned stands for a check that came back to its caller. Rows and
// columns count from 1, while the string of a row is indexed from 0, so RowText(7)[79] is column
// 80.
class ScreensTest : public GameDirTest {
 protected:
  void SetUp() override {
    GameDirTest::SetUp();
    // The colours are fixed after the base SetUp, so a cell checked for 7 on 0 starts from a known
    // state.
    SetTextColour(7);
    SetBackground(0);
  }
};

void ExpectMenuBar() {
  EXPECT_EQ(RowTextTrimmed(23, 2),
            "Help    Create    QOVA      Override      Delete    Rename   DOS Shell   About");
  // One cell is sampled for the colour; the text comparison above covers the wording and spacing
  // of the bar.
  EXPECT_EQ(CellAt(Screen, 2, 23).Foreground, 15);
}

TEST_F(ScreensTest, TheHelpScreen) {
  PushKey(13);  // Enter only returns
  ShowHelp();
  const char* rows[] = {
      " \xFE  To execute a patch or compile QC files, highlight the patch and press ENTER",
      " \xFE  To exit QOVA, press the Escape key.",
      " \xFE  HELP .......... This screen.",
      " \xFE  CREATE INFO ... Creates a description file for the highlighted patch.",
      " \xFE  QOVA Setup .... Configures additional paramteres to execute Quake with.",
      " \xFE  OVERRIDE ...... This will cause QOVA not to search for every QC file if",
      "    COMPILATION     compilation is selected.",
      " \xFE  DELETE PATCH .. Deletes the highlighted patch.",
      " \xFE  RENAME PATCH .. Renames the highlighted patch.",
      " \xFE  DOS SHELL ..... Drops to DOS, to return to QOVA type 'EXIT'.",
      " \xFE  ABOUT ......... Information about QOVA and the author.",
  };
  // The addition binds tighter than the stream operator, so a failure prints the screen row: i = 2
  // reports 9.
  for (int i = 0; i < 11; ++i) EXPECT_EQ(RowTextTrimmed(7 + i), rows[i]) << 7 + i;
  EXPECT_EQ(RowText(7).size(), 80u);
  EXPECT_EQ(RowText(7)[79], ' ');  // the longest row is 79 characters: no wrap
  EXPECT_EQ(RowTextTrimmed(18), "");
  EXPECT_EQ(RowTextTrimmed(19), "");
  EXPECT_EQ(RowTextTrimmed(20), " Press any key to return to QOVA ...");
  EXPECT_EQ(Screen.CursorRow, 20);
  // The prompt is 36 characters long and no line end follows it, which leaves the cursor on the
  // same row at column 37.
  EXPECT_EQ(Screen.CursorColumn, 37);
  EXPECT_EQ(CellAt(Screen, 5, 9).Foreground, 7);
  EXPECT_EQ(CellAt(Screen, 5, 9).Background, 0);
  ExpectMenuBar();
  // An empty queue shows that the screen really took the key that was pushed before the call.
  EXPECT_EQ(KeysLeft(), 0u);
}

TEST_F(ScreensTest, TheAboutScreen) {
  PushKey(27);
  ShowAbout();
  EXPECT_EQ(RowTextTrimmed(9), " The QOVA project started on the 14/9/96 :");
  EXPECT_EQ(RowTextTrimmed(10), " version 1.2 was started on the 15/9/96.");
  EXPECT_EQ(RowTextTrimmed(11), " version 2.0 was started on the 16/9/96.");
  EXPECT_EQ(RowTextTrimmed(12), " version 3.0 was started on the 22/9/96.");
  EXPECT_EQ(RowTextTrimmed(14), " QOVA for me was never about color or graphics, but a main");
  EXPECT_EQ(RowTextTrimmed(15), " focus on QC-file management.");
  EXPECT_EQ(RowTextTrimmed(16), " The project was started out of love for the game of Quake.");
  EXPECT_EQ(RowTextTrimmed(21), " QOVA v3.0 was compiled at 8:14:22, 26/9/96");
  for (int row : {8, 13, 17, 20}) EXPECT_EQ(RowTextTrimmed(row), "") << row;
  // These rows are checked only for having some text and for blank first and last columns, so
  // their wording can change without breaking the test.
  for (int row : {7, 18, 19}) {
    EXPECT_EQ(RowText(row)[0], ' ') << row;
    EXPECT_NE(RowTextTrimmed(row), "") << row;
    EXPECT_EQ(RowText(row)[79], ' ') << row;
  }
  // The last text is on row 21; a line end after it puts the cursor at column 1 of row 22.
  EXPECT_EQ(Screen.CursorRow, 22);
  EXPECT_EQ(Screen.CursorColumn, 1);
  ExpectMenuBar();
}

TEST_F(ScreensTest, TheShellHint) {
  // The script stands in for the user's shell and exits at once, so DosShell comes back without
  // anybody typing.
  WriteScript("bin/shell", "exit 0\n");
  setenv("SHELL", (root_ / "bin/shell").c_str(), 1);
  DosShell();
  EXPECT_EQ(RowTextTrimmed(7), "");
  EXPECT_EQ(RowTextTrimmed(8), " Type 'EXIT' to return to QOVA ...");
  EXPECT_EQ(TestHost.Suspends, 1);  // the terminal went to the shell
}

TEST_F(ScreensTest, TheInstallationCheck) {
  struct Case {
    bool Exe, Pak, ExeIsDirectory;
    int ExitCode;
  };
  // Both files are needed: either one alone gives exit code 1. In the last case the pak file is
  // there but QUAKE.EXE is a directory, which does not count as the program.
  for (Case c : {Case{true, true, false, kReturned},
                 {true, false, false, 1},
                 {false, true, false, 1},
                 {false, false, false, 1},
                 {false, true, true, 1}}) {
    // A new console for each case keeps the error row of an earlier case from satisfying or
    // spoiling a later one.
    StartTestConsole();
    fs::remove_all(root_ / "game");
    MakeDir("game");
    // The working directory has to be entered again in each pass: the old one was just deleted,
    // and a process stays attached to the deleted directory even when a new one gets the same
    // name.
    fs::current_path(root_ / "game");
    if (c.Exe) WriteScript("game/QUAKE.EXE", "exit 0\n");
    if (c.ExeIsDirectory) MakeDir("game/QUAKE.EXE");
    // The name is written in small letters here and in capitals in the PATH test, so the check has
    // to find it in either case.
    if (c.Pak) WriteFile("game/id1/pak1.pak", "PACK");
    // Starting on row 6 fixes where the message lands: the error text is on row 7 and its line end
    // leaves the cursor on row 8.
    MoveCursor(2, 6);
    EXPECT_EQ(ExitCodeOf(CheckGameInstall), c.ExitCode);
    if (c.ExitCode == 1) {
      EXPECT_EQ(RowTextTrimmed(7), "   ERROR(1)!, Quake Registered not found in this directory");
      EXPECT_EQ(Screen.CursorRow, 8);
    }
  }
}

TEST_F(ScreensTest, TheGameMayLieAlongPath) {
  WriteScript("quake/QUAKE.EXE", "exit 0\n");
  WriteFile("quake/ID1/PAK1.PAK", "PACK");
  SetPath(root_ / "quake");
  EXPECT_EQ(ExitCodeOf(CheckGameInstall), kReturned);
  // The stored path joins the directory found along PATH and the DOS-style name, so a slash and a
  // backslash both appear in the expected text.
  EXPECT_EQ(State.GamePath.View(), (root_ / "quake").string() + "/ID1\\PAK1.PAK");
}

// With QOVA_GAME the check looks for that program in place of QUAKE.EXE (ID1\PAK1.PAK is
// needed all the same); a program it names that is nowhere gets a line of its own under the
// ERROR(1) line. Empty, it counts as unset.
TEST_F(ScreensTest, TheInstallationCheckWithQovaGame) {
  WriteScript("bin/engine", "exit 0\n");
  SetPath(root_ / "bin");
  struct Case {
    const char* Game;
    bool QuakeExe;
    int ExitCode;
    const char* Row8;
  };
  // The last case has QUAKE.EXE in place and still fails, because a named program replaces it
  // rather than adding a second choice. With an empty name the result depends on QUAKE.EXE again.
  for (Case c :
       {Case{"engine", false, kReturned, ""},
        {"", true, kReturned, ""},
        {"", false, 1, ""},
        {"gone", true, 1, "   QOVA_GAME names gone: not found along PATH or in /usr/games"}}) {
    StartTestConsole();
    ScopedVariable game("QOVA_GAME", c.Game);
    // The second case creates QUAKE.EXE and the third needs it absent, so it is removed before
    // each case decides.
    fs::remove(root_ / "game/QUAKE.EXE");
    if (c.QuakeExe) WriteScript("game/QUAKE.EXE", "exit 0\n");
    WriteFile("game/ID1/PAK1.PAK", "PACK");
    MoveCursor(2, 6);
    EXPECT_EQ(ExitCodeOf(CheckGameInstall), c.ExitCode) << c.Game;
    if (c.ExitCode == 1) {
      EXPECT_EQ(RowTextTrimmed(7), "   ERROR(1)!, Quake Registered not found in this directory");
      EXPECT_EQ(RowTextTrimmed(8), c.Row8) << c.Game;
    }
  }
}

}  // namespace
