// The descriptions and Create Info on real game directories.
#include "catalogue/descriptions.h"

#include <gtest/gtest.h>

#include "frame/program_state.h"
#include "platform/console/console.h"
#include "tests/console_test_host.h"
#include "tests/test_support.h"

namespace {

using DescriptionsTest = GameDirTest;

// Each slot from 1 to 5 stands for one state of the description file: too long, Unix line ends, a
// Ctrl-Z inside, empty, and missing from the patch directory.
TEST_F(DescriptionsTest, DescriptionsAreTheFirstLineCutTo60) {
  MakeCompiledPatch("long", std::string(75, 'L'));
  WriteFile("game/two/PROGS.DAT", "x");
  WriteFile("game/two/quake_c.inf", "first\nsecond\n");  // a Unix editor's line ends
  WriteFile("game/ctrlz/PROGS.DAT", "x");
  // The literal is split because "a" and "f" are hex digits and would otherwise be read as part of
  // the \x1A escape. The byte 1A ends a DOS text file, so "after" must not show.
  WriteFile("game/ctrlz/QUAKE_C.INF",
            "before\x1A"
            "after\r\n");
  WriteFile("game/empty/PROGS.DAT", "x");
  WriteFile("game/empty/QUAKE_C.INF", "");
  WriteFile("game/none/PROGS.DAT", "x");
  // A decoy: with this tree on PATH, a lookup that searched there would give slot 5 this text
  // instead of an empty description.
  WriteFile("elsewhere/none/QUAKE_C.INF", "only along PATH\r\n");
  SetPath(root_ / "elsewhere");
  const char* dirs[] = {"long", "two", "ctrlz", "empty", "none"};
  for (int k = 1; k <= 5; ++k) {
    State.PatchTable[k].DirName = dirs[k - 1];
    // A stale value in each used slot shows that empty and missing files clear the description
    // rather than leave it alone.
    State.PatchTable[k].Description = "stale";
  }
  State.PatchTable[6].Description = "an empty slot keeps what it holds";
  LoadDescriptions();
  EXPECT_EQ(State.PatchTable[1].Description, std::string(60, 'L'));
  EXPECT_EQ(State.PatchTable[2].Description, "first");
  EXPECT_EQ(State.PatchTable[3].Description, "before");
  EXPECT_EQ(State.PatchTable[4].Description, "");
  EXPECT_EQ(State.PatchTable[5].Description, "");
  EXPECT_EQ(State.PatchTable[6].Description, "an empty slot keeps what it holds");
}

TEST_F(DescriptionsTest, CreateInfoWritesTheTypedLineAndRestarts) {
  struct Case {
    std::string Typed;
    std::string Bytes;
  };
  // An empty line still writes its line end, and 61 typed characters are cut to 60 before it.
  for (const Case& c : {Case{"", "\r\n"},
                        {"Capture the flag", "Capture the flag\r\n"},
                        {std::string(61, 'x'), std::string(60, 'x') + "\r\n"}}) {
    StartTestConsole();
    MakeDir("game/ctf");
    WriteFile("game/ctf/quake_c.inf", "old description\r\n");
    SelectPatch(1, "ctf");
    PushText(c.Typed);
    PushKey(13);
    // An exit code of 0 means CreateInfo ended the program; had it come back to its caller, the
    // result would be kReturned.
    EXPECT_EQ(ExitCodeOf(CreateInfo), 0);
    EXPECT_EQ(RowText(21).substr(2, 20), "Enter description : ");
    // The existing file is replaced under its own spelling.
    EXPECT_EQ(ReadFile("game/ctf/quake_c.inf"), c.Bytes);
    EXPECT_FALSE(Exists("game/ctf/QUAKE_C.INF") && !Exists("game/ctf/quake_c.inf"));
  }
  // The restart log is not cleared between the cases, so it holds one line for each of the three
  // runs.
  EXPECT_EQ(Restarts(), (root_ / "game").string() + " \n" + (root_ / "game").string() + " \n" +
                            (root_ / "game").string() + " \n");
}

TEST_F(DescriptionsTest, AFailedReplacementKeepsTheOldDescription) {
  MakeDir("game/ctf");
  WriteFile("game/ctf/QUAKE_C.INF", "old description\r\n");
  SelectPatch(1, "ctf");
  PushText("new");
  PushKey(13);
  int code = ExitCodeWithoutRoomToWrite(CreateInfo);
  // Both checks are needed: the failed write must end the program, and with an error code.
  EXPECT_NE(code, 0);
  EXPECT_NE(code, kReturned);
  EXPECT_EQ(ReadFile("game/ctf/QUAKE_C.INF"), "old description\r\n");
  EXPECT_EQ(Restarts(), "");  // the program ended before starting itself again
}

}  // namespace
