// Descriptions, Create Info, Delete and Rename on real game directories.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/program_state.h"
#include "catalogue/delete_rename.h"
#include "catalogue/descriptions.h"
#include "platform/command_interpreter.h"
#include "platform/console.h"
#include "tests/console_test_host.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;

// Tests that need input queue the key presses first, call the function under test, then check the
// screen row, the files on disk and the log of restarts. The keys have to come first because the
// functions read them during the call, when the test can add none.
class CatalogueTest : public GameDirTest {
 protected:
  void SetUp() override {
    GameDirTest::SetUp();
  }

  // Puts a patch into slot 1 and highlights it.
  void Select(const char* dir) {
    State.PatchTable[1].DirName = dir;
    // The text has only to differ from kEmptySlotLine, which marks a row that Delete leaves alone.
    State.PatchTable[1].DisplayLine = " NAME: \"x\" :";
    State.SelectedSlot = 1;
  }
};

TEST_F(CatalogueTest, DescriptionsAreTheFirstLineCutTo60) {
  MakeCompiledPatch("long", std::string(75, 'L'));
  WriteFile("game/two/PROGS.DAT", "x");
  WriteFile("game/two/quake_c.inf", "first\nsecond\n");  // a Unix editor's line ends
  WriteFile("game/ctrlz/PROGS.DAT", "x");
  // The literal is split after \x1A because the a and f of "after" are hex digits and would be
  // taken into the escape. Byte 0x1A ends a DOS text, so "before" is the whole description.
  WriteFile("game/ctrlz/QUAKE_C.INF", "before\x1A" "after\r\n");
  WriteFile("game/empty/PROGS.DAT", "x");
  WriteFile("game/empty/QUAKE_C.INF", "");
  WriteFile("game/none/PROGS.DAT", "x");
  WriteFile("elsewhere/none/QUAKE_C.INF", "only along PATH\r\n");
  // PATH leads to a description for "none", yet slot 5 must come out empty: a description is taken
  // from the patch's own directory and not searched for.
  SetPath(root_ / "elsewhere");
  const char* dirs[] = {"long", "two", "ctrlz", "empty", "none"};
  for (int k = 1; k <= 5; ++k) {
    State.PatchTable[k].DirName = dirs[k - 1];
    // Slots 4 and 5 expect an empty text, and the stale one shows that loading clears them rather
    // than leaving them untouched.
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

// Three entries: nothing typed still writes a line end, a short text goes out as typed, and 61
// characters come out as 60.
TEST_F(CatalogueTest, CreateInfoWritesTheTypedLineAndRestarts) {
  struct Case {
    std::string Typed;
    std::string Bytes;
  };
  for (const Case& c : {Case{"", "\r\n"}, {"Capture the flag", "Capture the flag\r\n"},
                        {std::string(61, 'x'), std::string(60, 'x') + "\r\n"}}) {
    StartTestConsole();
    MakeDir("game/ctf");
    WriteFile("game/ctf/quake_c.inf", "old description\r\n");
    Select("ctf");
    PushText(c.Typed);
    PushKey(13);
    EXPECT_EQ(ExitCodeOf(CreateInfo), 0);
    EXPECT_EQ(RowText(21).substr(2, 20), "Enter description : ");
    // The existing file is replaced under its own spelling.
    EXPECT_EQ(ReadFile("game/ctf/quake_c.inf"), c.Bytes);
    EXPECT_FALSE(Exists("game/ctf/QUAKE_C.INF") && !Exists("game/ctf/quake_c.inf"));
  }
  // The rounds share one log: three entries give three lines, each with the game directory, a
  // blank and a line feed.
  EXPECT_EQ(Restarts(), (root_ / "game").string() + " \n" + (root_ / "game").string() + " \n" +
                            (root_ / "game").string() + " \n");
}

TEST_F(CatalogueTest, AFailedReplacementKeepsTheOldDescription) {
  MakeDir("game/ctf");
  WriteFile("game/ctf/QUAKE_C.INF", "old description\r\n");
  Select("ctf");
  PushText("new");
  PushKey(13);
  int code = ExitCodeWithoutRoomToWrite(CreateInfo);
  // Neither 0 nor kReturned will do: the failure has to end the program with an error code, and
  // the old file has to survive the failed write.
  EXPECT_NE(code, 0);
  EXPECT_NE(code, kReturned);
  EXPECT_EQ(ReadFile("game/ctf/QUAKE_C.INF"), "old description\r\n");
  EXPECT_EQ(Restarts(), "");  // the program ended before starting itself again
}

TEST_F(CatalogueTest, DeleteAsksAndRemovesOnlyOnYes) {
  struct Case {
    KeyPress Key;
    bool Removed;
  };
  for (Case c : {Case{{'y', false}, true}, {{'Y', false}, true}, {{'n', false}, false},
                 {{'N', false}, false}, {{27, false}, false}, {{13, false}, false},
                 {{Keys::Down, true}, false}}) {
    StartTestConsole();
    MakeCompiledPatch("victim");
    WriteFile("game/victim/sub/deep.qc", "x");
    // A log left by the round for n would satisfy the check for the keys after it, even if they
    // started nothing.
    fs::remove(root_ / "restarts.log");
    Select("victim");
    if (c.Key.Extended) {
      PushExtendedKey(c.Key.Code);
    } else {
      PushKey(c.Key.Code);
    }
    DeletePatch();
    EXPECT_EQ(RowText(21).substr(2, 19), "Are you sure [Y/N]?");
    EXPECT_EQ(Exists("game/victim"), !c.Removed) << int(c.Key.Code);
    // Any other key runs a fresh instance, and Delete returns when it has ended.
    EXPECT_EQ(Restarts().empty(), c.Removed) << int(c.Key.Code);
  }
}

TEST_F(CatalogueTest, DeleteOnAnEmptyRowRemovesNothing) {
  MakeCompiledPatch("keep");
  State.PatchTable[1].DisplayLine = kEmptySlotLine;
  PushKey('y');
  DeletePatch();
  EXPECT_TRUE(Exists("game/keep/PROGS.DAT"));
  // The test gives the slot no directory name, and the game path with an empty name added is the
  // game directory itself, so its survival is checked too.
  EXPECT_TRUE(Exists("game"));
  EXPECT_EQ(Restarts(), "");
}

// Another file system mounted in a patch (a bind mount of the user's own files, a tmpfs) or
// over it: nothing is deleted, on it or beside it, and the line names the mount point.
TEST_F(CatalogueTest, DeleteNeverCrossesAMountPoint) {
  struct Case {
    const char* Title;
    const char* MountedAt;
    bool Bind;
    const char* Shown;
  };
  for (Case c : {Case{"bind mount inside", "game/ctf/maps", true, "ctf\\maps is a mount point"},
                 {"tmpfs inside", "game/ctf/maps", false, "ctf\\maps is a mount point"},
                 {"bind mount over the patch", "game/ctf", true, "ctf is a mount point"}}) {
    StartTestConsole();
    WriteFile("sib/maps/e1m1.bsp", "the user's map");
    WriteFile("sib/ctf/PROGS.DAT", "another copy");
    MakeCompiledPatch("ctf", "Capture the flag");
    MakeDir("game/ctf/maps");
    // The bind source is the directory in sib with the mount point's last name: game/ctf/maps
    // takes sib/maps and game/ctf takes sib/ctf. An empty source path asks for a tmpfs.
    ScopedMount mount(root_ / c.MountedAt, c.Bind ? root_ / "sib" / fs::path(c.MountedAt).filename() : fs::path());
    if (!mount.Mounted()) GTEST_SKIP() << "mounting needs root (and the right to mount)";
    if (!c.Bind) WriteFile(fs::path(c.MountedAt) / "on-tmpfs.txt", "kept");
    // Taken after the mount, so the pictures show the tree as the delete will meet it, mounted
    // files included.
    std::string sibling = Snapshot("sib"), patch = Snapshot("game/ctf");
    Select("ctf");
    PushKey('y');
    PushKey(' ');
    DeletePatch();
    EXPECT_EQ(RowTextTrimmed(21, 3).substr(0, std::string_view(c.Shown).size()), c.Shown) << c.Title;
    EXPECT_EQ(Snapshot("sib"), sibling) << c.Title;
    EXPECT_EQ(Snapshot("game/ctf"), patch) << c.Title;
    EXPECT_EQ(KeysLeft(), 0u) << c.Title;  // the line waited for its key

    // The interpreter's DELTREE refuses the same tree whole, naming the mount point.
    StartTestConsole();
    RunCommand("deltree /y ctf");
    EXPECT_NE(RowTextTrimmed(1).find("Mount point, nothing removed - ctf"), std::string::npos) << c.Title;
    EXPECT_EQ(Snapshot("sib"), sibling) << c.Title;
    EXPECT_EQ(Snapshot("game/ctf"), patch) << c.Title;
  }
}

// A tree far deeper than the call stack or the descriptor limit allows a recursive walk.
TEST_F(CatalogueTest, DeleteRemovesAVeryDeepTree) {
  WriteFile("sib/keep.txt", "outside");
  MakeCompiledPatch("deep");
  int directory = open((root_ / "game/deep").c_str(), O_RDONLY | O_DIRECTORY);
  // Each level is made relative to the open directory above it, because a path of 30000 "d/" parts
  // has 60000 characters and Linux takes at most 4096 in one call. Closing the upper directory at
  // each step keeps the number of open descriptors constant.
  for (int level = 0; level < 30000 && directory >= 0; ++level) {
    ASSERT_EQ(mkdirat(directory, "d", 0755), 0);
    int below = openat(directory, "d", O_RDONLY | O_DIRECTORY);
    // Levels 0, 1000 and so on to 29000 get a file, so 30 directories on the way down hold more
    // than their one subdirectory.
    if (level % 1000 == 0) close(openat(below, "f", O_WRONLY | O_CREAT, 0644));
    close(directory);
    directory = below;
  }
  ASSERT_GE(directory, 0);
  close(directory);
  std::string sibling = Snapshot("sib");
  Select("deep");
  PushKey('y');
  DeletePatch();
  EXPECT_FALSE(Exists("game/deep"));
  EXPECT_EQ(Snapshot("sib"), sibling);
}

TEST_F(CatalogueTest, RenameGivesTheDirectoryTheTypedName) {
  MakeCompiledPatch("old", "kept description");
  Select("old");
  PushText("new name");
  PushKey(13);
  RenamePatch();
  EXPECT_EQ(RowText(21).substr(2, 11), "New Name : ");
  // Finding the description under the new name shows that the directory moved with its contents.
  EXPECT_TRUE(Exists("game/new name/QUAKE_C.INF"));
  EXPECT_FALSE(Exists("game/old"));
}

TEST_F(CatalogueTest, RenameChangesNothingForABadName) {
  struct Case {
    std::string Typed;
    bool OursToRefuse;  // refused by Rename itself, else by the interpreter
  };
  // The names the scan could not list back would make the patch vanish or stop every start.
  for (const Case& c : {Case{"taken", false}, {"TAKEN", false}, {"", false}, {"a\\b", true},
                        {"../outside", true}, {".", false}, {"..", false}, {"ninechars", true},
                        {std::string(60, 'n'), true}, {"temp.txt", true}, {"TEMP.TXT", true},
                        {"Quake_C.dat", true}, {"id1", true}}) {
    StartTestConsole();
    MakeCompiledPatch("old");
    MakeCompiledPatch("taken");
    WriteFile("sib/file", "outside");
    std::string sibling = Snapshot("sib"), game = Snapshot("game");
    Select("old");
    PushText(c.Typed);
    PushKey(13);
    // Serves the message that waits for a key. Whether it was read is checked just for the
    // refusals by Rename itself.
    PushKey(' ');
    RenamePatch();
    EXPECT_EQ(Snapshot("game"), game) << c.Typed;
    EXPECT_EQ(Snapshot("sib"), sibling) << c.Typed;
    // From game, "../outside" would lead to this place in the test root.
    EXPECT_FALSE(Exists("outside")) << c.Typed;
    if (c.OursToRefuse) {
      EXPECT_EQ(RowTextTrimmed(22), " That name cannot be listed as a patch: nothing renamed. Press any key.") << c.Typed;
      EXPECT_EQ(KeysLeft(), 0u) << c.Typed;
    } else {
      EXPECT_NE(RowTextTrimmed(22), "") << c.Typed;  // the interpreter's message shows
    }
  }
}

}  // namespace
