// The launch parameters, the game launch, the compilation and the farewell panel.
#include <gtest/gtest.h>

#include <fstream>

#include "app/program_state.h"
#include "launch/compilation.h"
#include "launch/farewell_screen.h"
#include "launch/game_launch.h"
#include "platform/console.h"
#include "screens/launch_parameters.h"
#include "tests/console_test_host.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;

constexpr char kComment[] = "// Qovana (QOVA) configuration file.\r\n";

class LaunchTest : public GameDirTest {
 protected:
  void SetUp() override {
    GameDirTest::SetUp();
    State = ProgramState{};
    MakeGame();
    // The game records each argument on a line of its own.
    WriteScript("game/QUAKE.EXE", "for a in \"$@\"; do echo \"[$a]\"; done > game.log\n");
  }

  // Puts the patch straight into the table without a scan, so a test of the command text alone
  // needs no such directory on disk. Other slots keep what earlier calls gave them.
  void Select(int slot, const char* dir, int compileFlag = 0) {
    State.PatchTable[slot].DirName = dir;
    State.PatchTable[slot].CompileFlag = static_cast<std::int16_t>(compileFlag);
    State.SelectedSlot = static_cast<std::int16_t>(slot);
  }
};

TEST_F(LaunchTest, SetupWritesTheTwoLines) {
  struct Case {
    std::string Typed;
    std::string Line2;
  };
  // The 61st typed character is dropped. An empty answer still writes a second line, a bare CR LF.
  for (const Case& c : {Case{"", ""}, {"+set deathmatch 1", "+set deathmatch 1"},
                        {std::string(61, 'p'), std::string(60, 'p')}}) {
    StartTestConsole();
    PushText(c.Typed);
    PushKey(13);
    SetupParameters();
    EXPECT_EQ(RowText(21).substr(0, 21), "  Enter parameters : ");
    EXPECT_EQ(ReadFile("game/quake_c.dat"), kComment + c.Line2 + "\r\n");
  }
}

TEST_F(LaunchTest, TheParametersAreReadFromLineTwo) {
  struct Case {
    std::string File;
    std::string Parameters;
  };
  // Line ends may be CR LF or a bare LF, and neither reaches the result. The 70 q's are cut to 60
  // and the third line is ignored.
  for (const Case& c : {Case{"only one line\r\n", ""}, {"", ""}, {"x\r\n\r\n", ""},
                        {"anything\r\n" + std::string(70, 'q') + "\r\nthird\r\n", std::string(60, 'q')},
                        {"unix\n-listen 4\n", "-listen 4"}}) {
    WriteFile("game/quake_c.dat", c.File);
    State.ExtraParameters = "left in memory";
    EXPECT_EQ(ExitCodeOf(ReadLaunchParameters), kReturned);
    EXPECT_EQ(State.ExtraParameters, c.Parameters);
  }
  fs::remove(root_ / "game/quake_c.dat");
  EXPECT_EQ(ExitCodeOf(ReadLaunchParameters), 2);
}

TEST_F(LaunchTest, TheCommandLineDependsOnTheSlotAndIsCutTo79) {
  State.ExtraParameters = "+map e1m1";
  Select(1, "ctf");
  BuildGameCommand();
  EXPECT_EQ(State.CommandLine.View(), "QUAKE -game ctf +map e1m1");
  // The slot changes only the case of the program name: capitals for slot 1 above, lower case for
  // 2 to 8.
  for (int slot = 2; slot <= 8; ++slot) {
    Select(slot, "ctf");
    BuildGameCommand();
    EXPECT_EQ(State.CommandLine.View(), "quake -game ctf +map e1m1") << slot;
  }
  // The space before the parameters stays even when there are none.
  State.ExtraParameters = "";
  BuildGameCommand();
  EXPECT_EQ(State.CommandLine.View(), "quake -game ctf ");
  // "quake -game " takes 12 characters. An 8-character directory and its space make 21, leaving 58
  // of the 79, so the closing "bc" of these 60 is lost. With 6 characters the prefix is 19, and 19
  // + 60 is exactly 79.
  const std::string parameters = std::string(58, 'a') + "bc";
  State.ExtraParameters = parameters;
  Select(2, "EIGHTCHR");
  BuildGameCommand();
  EXPECT_EQ(State.CommandLine.View(), "quake -game EIGHTCHR " + std::string(58, 'a'));
  Select(2, "SIXCHR");
  BuildGameCommand();
  EXPECT_EQ(State.CommandLine.Length(), 79u);
  EXPECT_EQ(State.CommandLine.View().substr(77), "bc");  // nothing lost up to 6 characters
}

TEST_F(LaunchTest, TheGameReceivesTheDirectoryAndTheParameters) {
  // A shell would split this name at the space and act on the ; and the >, yet it must arrive as
  // one argument.
  MakeDir("game/a b;x>y");
  // The parameters are split at runs of spaces into five arguments. Quotes stay as ordinary
  // characters and > redirects nothing, hence the check that no file named out appears.
  WriteFile("game/quake_c.dat", std::string(kComment) + "+set a 1  \"quoted\" >out\r\n");
  Select(3, "a b;x>y");
  LaunchPatch();
  EXPECT_EQ(ReadFile("game/game.log"),
            "[-game]\n[a b;x>y]\n[+set]\n[a]\n[1]\n[\"quoted\"]\n[>out]\n");
  EXPECT_FALSE(Exists("game/out"));
  EXPECT_EQ(RowTextTrimmed(1), "");
  EXPECT_EQ(RowTextTrimmed(2), " Now executing Quake with a b;x>y patch ...");
  EXPECT_EQ(RowTextTrimmed(3), "");
}

TEST_F(LaunchTest, WithoutQuakeCDatNothingStarts) {
  MakeSourcePatch("src");
  // Flag 1 marks a patch with sources to compile. The missing quake_c.dat still ends the launch
  // with code 2, before the game runs and with PROGS.SRC left in place.
  Select(1, "src", 1);
  EXPECT_EQ(ExitCodeOf(LaunchPatch), 2);
  EXPECT_FALSE(Exists("game/game.log"));
  EXPECT_TRUE(Exists("game/src/PROGS.SRC"));
}

TEST_F(LaunchTest, TheFarewellPanel) {
  SetTextColour(7);  // the command loop's colours
  SetBackground(0);
  // ShowFarewell reads a key before it draws, so without this one the script would run out and no
  // panel would appear.
  PushKey('x');
  ShowFarewell();
  // The panel fills columns 1 to 79 of rows 1 to 23; column 80 and row 24 show background 0, as
  // set before the call. ASSERT stops at the first wrong cell instead of reporting up to 1817.
  for (int row = 1; row <= 23; ++row) {
    for (int column = 1; column <= 79; ++column)
      ASSERT_EQ(CellAt(Screen, column, row).Background, 4) << column << "," << row;
    EXPECT_EQ(CellAt(Screen, 80, row).Background, 0) << row;
    EXPECT_EQ(CellAt(Screen, 80, row).Char, ' ') << row;
  }
  EXPECT_EQ(RowTextTrimmed(24), "");
  EXPECT_EQ(CellAt(Screen, 1, 24).Background, 0);
  // Text offsets count from 0 and cell columns from 1: substr(6, 7) is columns 7 to 13, so the
  // next colour starts at column 14. The same shift explains the id + 1 below.
  EXPECT_EQ(RowText(1).substr(6, 7), "QOVANA ");
  EXPECT_EQ(CellAt(Screen, 7, 1).Foreground, 15);
  EXPECT_EQ(CellAt(Screen, 14, 1).Foreground, 14);  // the credit line in yellow
  EXPECT_EQ(CellAt(Screen, 74, 1).Foreground, 14);
  EXPECT_EQ(RowText(1).substr(74, 5), "v3.0 ");
  EXPECT_EQ(CellAt(Screen, 75, 1).Foreground, 15);
  EXPECT_EQ(RowText(2).substr(0, 79), std::string(79, '\xC4'));
  EXPECT_EQ(RowTextTrimmed(3, 7), "Exactly why did you quit from THE best game of the century? Did you wet");
  EXPECT_EQ(RowTextTrimmed(6), std::string(29, ' ') + "Go on, i dare you!");
  EXPECT_EQ(RowTextTrimmed(8, 7), "Bit of info:");
  EXPECT_EQ(CellAt(Screen, 7, 8).Foreground, 14);
  EXPECT_EQ(RowTextTrimmed(12, 7), "Have fun! and score some frags for me as well!");
  EXPECT_NE(RowText(14).find("id Software"), std::string::npos);
  std::size_t id = RowText(14).find("id Software");
  EXPECT_EQ(CellAt(Screen, static_cast<int>(id) + 1, 14).Foreground, 14);
  EXPECT_NE(RowText(18).find("example.org"), std::string::npos);
  EXPECT_EQ(CellAt(Screen, 22, 22).Foreground, 7);
  EXPECT_EQ(Screen.CursorRow, 24);
  EXPECT_EQ(Screen.CursorColumn, 1);
  EXPECT_EQ(Screen.Foreground, 7);
  EXPECT_EQ(Screen.Background, 4);
}

TEST_F(LaunchTest, TheFarewellWaitsForAKeyBeforeDrawing) {
  MoveCursor(1, 5);
  WriteText("the game's last words");
  bool drawnBeforeKey = false;
  // The scripted key is taken first; the panel must not be there yet when it is read.
  TestHost.OnPause = [&] { drawnBeforeKey = true; };
  // No key is queued, so the read itself ends the run. Row 5 keeping its text shows that nothing
  // was drawn over it by then.
  EXPECT_EQ(ExitCodeOf(ShowFarewell), kScriptExhausted);
  EXPECT_EQ(RowTextTrimmed(5), "the game's last words");
  EXPECT_FALSE(drawnBeforeKey);
}

}  // namespace
