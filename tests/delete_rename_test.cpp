// Delete and Rename on real game directories.
#include "catalogue/delete_rename.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "frame/program_state.h"
#include "platform/console/console.h"
#include "platform/dos/command_interpreter.h"
#include "tests/console_test_host.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;

using DeleteRenameTest = GameDirTest;

TEST_F(DeleteRenameTest, DeleteAsksAndRemovesOnlyOnYes) {
  struct Case {
    KeyPress Key;
    bool Removed;
  };
  for (Case c : {Case{{'y', false}, true},
                 {{'Y', false}, true},
                 {{'n', false}, false},
                 {{'N', false}, false},
                 {{27, false}, false},
                 {{13, false}, false},
                 {{Keys::Down, true}, false}}) {
    StartTestConsole();
    MakeCompiledPatch("victim");
    WriteFile("game/victim/sub/deep.qc", "x");
    fs::remove(root_ / "restarts.log");
    SelectPatch(1, "victim");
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

TEST_F(DeleteRenameTest, DeleteOnAnEmptyRowRemovesNothing) {
  MakeCompiledPatch("keep");
  State.PatchTable[1].DisplayLine = kEmptySlotLine;
  PushKey('y');
  DeletePatch();
  EXPECT_TRUE(Exists("game/keep/PROGS.DAT"));
  EXPECT_TRUE(Exists("game"));
  EXPECT_EQ(Restarts(), "");
}

// Another file system mounted in a patch (a bind mount of the user's own files, a tmpfs) or
// over it: nothing is deleted, on it or beside it, and the line names the mount point.
TEST_F(DeleteRenameTest, DeleteNeverCrossesAMountPoint) {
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
    ScopedMount mount(root_ / c.MountedAt,
                      c.Bind ? root_ / "sib" / fs::path(c.MountedAt).filename() : fs::path());
    if (!mount.Mounted()) GTEST_SKIP() << "mounting needs root (and the right to mount)";
    if (!c.Bind) WriteFile(fs::path(c.MountedAt) / "on-tmpfs.txt", "kept");
    std::string sibling = Snapshot("sib"), patch = Snapshot("game/ctf");
    SelectPatch(1, "ctf");
    PushKey('y');
    PushKey(' ');
    DeletePatch();
    EXPECT_EQ(RowTextTrimmed(21, 3).substr(0, std::string_view(c.Shown).size()), c.Shown)
        << c.Title;
    EXPECT_EQ(Snapshot("sib"), sibling) << c.Title;
    EXPECT_EQ(Snapshot("game/ctf"), patch) << c.Title;
    EXPECT_EQ(KeysLeft(), 0u) << c.Title;  // the line waited for its key

    // The interpreter's DELTREE refuses the same tree whole, naming the mount point.
    StartTestConsole();
    RunCommand("deltree /y ctf");
    EXPECT_NE(RowTextTrimmed(1).find("Mount point, nothing removed - ctf"), std::string::npos)
        << c.Title;
    EXPECT_EQ(Snapshot("sib"), sibling) << c.Title;
    EXPECT_EQ(Snapshot("game/ctf"), patch) << c.Title;
  }
}

// A tree far deeper than the call stack or the descriptor limit allows a recursive walk.
TEST_F(DeleteRenameTest, DeleteRemovesAVeryDeepTree) {
  WriteFile("sib/keep.txt", "outside");
  MakeCompiledPatch("deep");
  int directory = open((root_ / "game/deep").c_str(), O_RDONLY | O_DIRECTORY);
  for (int level = 0; level < 30000 && directory >= 0; ++level) {
    ASSERT_EQ(mkdirat(directory, "d", 0755), 0);
    int below = openat(directory, "d", O_RDONLY | O_DIRECTORY);
    if (level % 1000 == 0) close(openat(below, "f", O_WRONLY | O_CREAT, 0644));
    close(directory);
    directory = below;
  }
  ASSERT_GE(directory, 0);
  close(directory);
  std::string sibling = Snapshot("sib");
  SelectPatch(1, "deep");
  PushKey('y');
  DeletePatch();
  EXPECT_FALSE(Exists("game/deep"));
  EXPECT_EQ(Snapshot("sib"), sibling);
}

TEST_F(DeleteRenameTest, RenameGivesTheDirectoryTheTypedName) {
  MakeCompiledPatch("old", "kept description");
  SelectPatch(1, "old");
  PushText("new name");
  PushKey(13);
  RenamePatch();
  EXPECT_EQ(RowText(21).substr(2, 11), "New Name : ");
  EXPECT_TRUE(Exists("game/new name/QUAKE_C.INF"));
  EXPECT_FALSE(Exists("game/old"));
}

TEST_F(DeleteRenameTest, RenameChangesNothingForABadName) {
  struct Case {
    std::string Typed;
    std::string Refusal;  // the line of Rename's own refusal, else empty: the interpreter's
  };
  const std::string tooLong = "Not renamed: the name is longer than 8 characters. Press any key.";
  const std::string path = "Not renamed: the name holds a path separator. Press any key.";
  auto own = [](std::string_view name) {
    return "Not renamed: " + std::string(name) +
           " is a name the program itself uses. Press any key.";
  };
  const std::string separator(80, '\xC4');
  // The names the scan could not list back would make the patch vanish or stop every start.
  for (const Case& c : {Case{"taken", ""},
                        {"TAKEN", ""},
                        {"", ""},
                        {".", ""},
                        {"..", ""},
                        {"a\\b", path},
                        {"../outside", path},
                        {"x/y", path},
                        {std::string(50, 'n') + "/", path},
                        {"ninechars", tooLong},
                        {std::string(60, 'n'), tooLong},
                        {"temp.txt", own("temp.txt")},
                        {"TEMP.TXT", own("TEMP.TXT")},
                        {"Quake_C.dat", own("Quake_C.dat")},
                        {"id1", own("id1")},
                        {"QOVA", own("QOVA")},
                        {"qova.exe", own("qova.exe")},
                        {"QUAKE.EXE", own("QUAKE.EXE")}}) {
    StartTestConsole();
    MakeCompiledPatch("old");
    MakeCompiledPatch("taken");
    WriteFile("sib/file", "outside");
    std::string sibling = Snapshot("sib"), game = Snapshot("game");
    MoveCursor(1, 22);
    WriteText(separator);
    SelectPatch(1, "old");
    PushText(c.Typed);
    PushKey(13);
    PushKey(' ');
    RenamePatch();
    EXPECT_EQ(Snapshot("game"), game) << c.Typed;
    EXPECT_EQ(Snapshot("sib"), sibling) << c.Typed;
    EXPECT_FALSE(Exists("outside")) << c.Typed;
    if (!c.Refusal.empty()) {
      // In place of the prompt and the typed name, the separator below kept.
      EXPECT_EQ(RowTextTrimmed(21), "  " + c.Refusal) << c.Typed;
      EXPECT_EQ(RowText(22), separator) << c.Typed;
      EXPECT_EQ(KeysLeft(), 0u) << c.Typed;
    } else {
      EXPECT_NE(RowText(22), separator) << c.Typed;  // the interpreter's message shows
    }
  }
}

}  // namespace
