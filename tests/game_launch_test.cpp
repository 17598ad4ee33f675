// The game launch: its command line, the compilation first when the slot is flagged, and no
// start without the parameters file.
#include <gtest/gtest.h>

#include <fstream>

#include "frame/program_state.h"
#include "launch/compilation.h"
#include "launch/game_launch.h"
#include "platform/console/console.h"
#include "tests/console_test_host.h"
#include "tests/test_support.h"

namespace {

constexpr char kComment[] = "// Qovana (QOVA) configuration file.\r\n";

class GameLaunchTest : public GameDirTest {
 protected:
  void SetUp() override {
    GameDirTest::SetUp();
    MakeGame();
    // The game records each argument on a line of its own.
    WriteScript("game/QUAKE.EXE", "for a in \"$@\"; do echo \"[$a]\"; done > game.log\n");
  }
};

TEST_F(GameLaunchTest, TheCommandLineDependsOnTheSlotAndIsCutTo79) {
  State.ExtraParameters = "+map e1m1";
  SelectPatch(1, "ctf");
  BuildGameCommand();
  EXPECT_EQ(State.CommandLine.View(), "QUAKE -game ctf +map e1m1");
  for (int slot = 2; slot <= 8; ++slot) {
    SelectPatch(slot, "ctf");
    BuildGameCommand();
    EXPECT_EQ(State.CommandLine.View(), "quake -game ctf +map e1m1") << slot;
  }
  State.ExtraParameters = "";
  BuildGameCommand();
  EXPECT_EQ(State.CommandLine.View(), "quake -game ctf ");
  const std::string parameters = std::string(58, 'a') + "bc";
  State.ExtraParameters = parameters;
  SelectPatch(2, "EIGHTCHR");
  BuildGameCommand();
  EXPECT_EQ(State.CommandLine.View(), "quake -game EIGHTCHR " + std::string(58, 'a'));
  SelectPatch(2, "SIXCHR");
  BuildGameCommand();
  EXPECT_EQ(State.CommandLine.Length(), 79u);
  EXPECT_EQ(State.CommandLine.View().substr(77), "bc");  // nothing lost up to 6 characters
}

TEST_F(GameLaunchTest, TheGameReceivesTheDirectoryAndTheParameters) {
  MakeDir("game/a b;x>y");
  WriteFile("game/quake_c.dat", std::string(kComment) + "+set a 1  \"quoted\" >out\r\n");
  SelectPatch(3, "a b;x>y");
  LaunchPatch();
  EXPECT_EQ(ReadFile("game/game.log"),
            "[-game]\n[a b;x>y]\n[+set]\n[a]\n[1]\n[\"quoted\"]\n[>out]\n");
  EXPECT_FALSE(Exists("game/out"));
  EXPECT_EQ(RowTextTrimmed(1), "");
  EXPECT_EQ(RowTextTrimmed(2), " Now executing Quake with a b;x>y patch ...");
  EXPECT_EQ(RowTextTrimmed(3), "");
}

// A QUAKE.EXE that is found but cannot be started says why under the launch line, where the
// farewell's key wait leaves it to be read.
TEST_F(GameLaunchTest, AGameThatCannotStartSaysWhy) {
  MakeDir("game/ctf");
  WriteFile("game/quake_c.dat", kComment);
  WriteFile("game/QUAKE.EXE", std::string("\x01\x02\0\3", 4));  // no ELF, script or DOS
  SelectPatch(2, "ctf");
  LaunchPatch();
  EXPECT_EQ(RowTextTrimmed(2), " Now executing Quake with ctf patch ...");
  EXPECT_EQ(RowTextTrimmed(4), "Bad command or file name");
  EXPECT_EQ(RowTextTrimmed(5), "not a program this system can start");
}

TEST_F(GameLaunchTest, WithoutQuakeCDatNothingStarts) {
  MakeSourcePatch("src");
  SelectPatch(1, "src", 1);
  EXPECT_EQ(ExitCodeOf(LaunchPatch), 2);
  EXPECT_FALSE(Exists("game/game.log"));
  EXPECT_TRUE(Exists("game/src/PROGS.SRC"));
}

}  // namespace
