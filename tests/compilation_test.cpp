// Every way through the compilation, with stand-in compilers and with the real fteqcc.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <vector>

#include "catalogue/patch_table.h"
#include "launch/compilation.h"
#include "launch/qc_source_check.h"
#include "platform/console.h"
#include "tests/console_test_host.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;

class CompilationTest : public GameDirTest {
 protected:
  void SetUp() override {
    GameDirTest::SetUp();
    State = ProgramState{};
    MakeGame();
    MakeSourcePatch("src");
    WriteFile("game/src/extra.QC", "// not a standard file\n");
    WriteFile("game/CWSDPMI.EXE", "");
    State.PatchTable[1].DirName = "src";
    State.PatchTable[1].CompileFlag = 1;
    State.SelectedSlot = 1;
    SetPath(root_ / "bin");
  }

  // A stand-in compiler: a script run in the working directory.
  void MakeCompiler(const fs::path& where, std::string_view body) { WriteScript(where, body); }

  // Runs the compilation with one key for the announcement and one for a failure's wait.
  int Compile() {
    PushKey(27);  // Escape goes on like any key
    PushKey(' ');
    return ExitCodeOf([] { CompilePatch(); });
  }

  // The sorted names of the patch directory.
  std::string PatchFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(root_ / "game/src"))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    std::string list;
    for (const auto& n : names) list += n + " ";
    return list;
  }

  std::string sourcesBefore_;
};

TEST_F(CompilationTest, MissingProgramsStopBeforeAnythingChanges) {
  std::string before = PatchFiles();
  EXPECT_EQ(Compile(), 1);  // no QCCDOS.EXE
  EXPECT_EQ(RowTextTrimmed(8), " ERROR(5), QCCDOS.EXE not found in this directory.");
  EXPECT_EQ(RowTextTrimmed(9), "");
  EXPECT_EQ(PatchFiles(), before);

  StartTestConsole();
  fs::remove(root_ / "game/CWSDPMI.EXE");
  EXPECT_EQ(Compile(), 1);  // both missing: only the first is reported
  EXPECT_EQ(RowTextTrimmed(8), " ERROR(5), QCCDOS.EXE not found in this directory.");

  StartTestConsole();
  MakeCompiler("game/QCCDOS.EXE", "echo compiled > ../progs.dat\n");
  EXPECT_EQ(Compile(), 1);
  EXPECT_EQ(RowTextTrimmed(8), " ERROR(5), CWSDPMI.EXE not found in this directory.");
  EXPECT_EQ(PatchFiles(), before);
}

TEST_F(CompilationTest, ASuccessfulCompilationLeavesOnlyProgsDat) {
  MakeCompiler("game/QCCDOS.EXE", "test -f progs.src -o -f PROGS.SRC || exit 3\n"
                                  "echo compiled > ../progs.dat\n");
  EXPECT_EQ(Compile(), 1);
  EXPECT_EQ(PatchFiles(), "progs.dat ");
  EXPECT_EQ(fs::current_path(), root_ / "game");
  EXPECT_EQ(RowTextTrimmed(3), " QC files successfully compiled.");
  EXPECT_EQ(RowTextTrimmed(1), "");
}

TEST_F(CompilationTest, TheAnnouncementWaitsForAKey) {
  MakeCompiler("game/QCCDOS.EXE", "echo compiled > ../progs.dat\n");
  EXPECT_EQ(ExitCodeOf([] { CompilePatch(); }), kScriptExhausted);
  EXPECT_EQ(RowTextTrimmed(8), " QOVA will now compile all QC files in src to a working");
  EXPECT_EQ(RowText(10).substr(0, 61), " PROGS.DAT patch file." + std::string(39, ' '));
  EXPECT_EQ(RowText(12).substr(0, 61), std::string(14, ' ') + "Press any key to continue." +
                                           std::string(21, ' '));
  EXPECT_TRUE(Exists("game/src/PROGS.SRC"));  // nothing moved before the key
}

TEST_F(CompilationTest, AFailedCompilationPutsTheSourcesBack) {
  std::string before = PatchFiles();
  for (std::string body : {"echo 'main.qc:4: error: expected ;'\nexit 1\n", "exit 0\n"}) {
    StartTestConsole();
    MakeCompiler("game/QCCDOS.EXE", body);
    EXPECT_EQ(Compile(), 1);
    EXPECT_EQ(PatchFiles(), before) << body;  // names kept, no qc left
    EXPECT_EQ(RowTextTrimmed(3), " QC files were not compiled.");
    EXPECT_EQ(RowTextTrimmed(5), " The sources are back in src");
  }
}

// The sources are back before the wait, so Ctrl-Break there (or a terminal that is gone) does
// not leave them in the working directory.
TEST_F(CompilationTest, TheCompilersMessagesStayUntilAKey) {
  MakeCompiler("game/QCCDOS.EXE", "echo 'main.qc:4: error'\nexit 1\n");
  std::string before = PatchFiles();
  PushKey(' ');
  PushBreak();
  EXPECT_EQ(ExitCodeOf([] { CompilePatch(); }), 255);
  EXPECT_NE(RowText(Screen.CursorRow - 1).find("The compilation failed"), std::string::npos);
  EXPECT_EQ(PatchFiles(), before);
  EXPECT_EQ(fs::current_path(), root_ / "game");
}

TEST_F(CompilationTest, AnExistingQcDirectoryIsNeverTouched) {
  WriteFile("game/src/Qc/mine.txt", "the user's own");
  MakeCompiler("game/QCCDOS.EXE", "echo compiled > ../progs.dat\n");
  std::string before = PatchFiles();
  EXPECT_EQ(Compile(), 1);
  EXPECT_EQ(PatchFiles(), before);
  EXPECT_EQ(ReadFile("game/src/Qc/mine.txt"), "the user's own");
  EXPECT_NE(RowTextTrimmed(8).find("QC"), std::string::npos);
}

// Where the working directory cannot be made (a file or a dangling link of its name, a patch
// directory that cannot be written), nothing is moved, copied or run.
TEST_F(CompilationTest, AWorkingDirectoryThatCannotBeMadeStopsTheCompilation) {
  MakeCompiler("game/QCCDOS.EXE", "echo compiled > ../progs.dat\n");
  struct Case {
    const char* Title;
    std::function<void()> Prepare;
  };
  std::vector<Case> cases{{"a file qc", [&] { WriteFile("game/src/qc", "the user's own"); }},
                          {"a dangling link QC", [&] { fs::create_symlink("missing", root_ / "game/src/QC"); }}};
  if (geteuid() != 0)  // permission bits do not stop root
    cases.push_back({"a read-only patch", [&] { fs::permissions(root_ / "game/src", static_cast<fs::perms>(0555)); }});
  for (const Case& c : cases) {
    StartTestConsole();
    c.Prepare();
    std::string before = PatchFiles();
    EXPECT_EQ(Compile(), 1) << c.Title;
    fs::permissions(root_ / "game/src", fs::perms::owner_all, fs::perm_options::add);
    EXPECT_EQ(PatchFiles(), before) << c.Title;
    EXPECT_EQ(ReadFile("game/src/PROGS.SRC"), "../progs.dat\r\n") << c.Title;
    EXPECT_EQ(fs::current_path(), root_ / "game") << c.Title;
    EXPECT_FALSE(Exists("progs.dat")) << c.Title;  // the compiler never ran in the game directory
    if (Exists("game/src/qc")) {
      EXPECT_EQ(ReadFile("game/src/qc"), "the user's own") << c.Title;
    }
    fs::remove(root_ / "game/src/qc");
    fs::remove(root_ / "game/src/QC");
  }
}

TEST_F(CompilationTest, APatchThatIsALinkCompilesInPlace) {
  fs::rename(root_ / "game/src", root_ / "src-1.0");
  fs::create_directory_symlink(root_ / "src-1.0", root_ / "game/src");
  MakeCompiler("game/QCCDOS.EXE", "echo compiled > ../progs.dat\n");
  EXPECT_EQ(Compile(), 1);
  EXPECT_EQ(RowTextTrimmed(3), " QC files successfully compiled.");
  EXPECT_EQ(PatchFiles(), "progs.dat ");
  EXPECT_EQ(fs::current_path(), root_ / "game");
}

TEST_F(CompilationTest, ACompilerFoundOnlyAlongPathRuns) {
  MakeCompiler("bin/QCCDOS.EXE", "echo compiled > ../progs.dat\n");
  EXPECT_EQ(Compile(), 1);
  EXPECT_EQ(RowTextTrimmed(3), " QC files successfully compiled.");
  EXPECT_EQ(PatchFiles(), "progs.dat ");
}

// The real QuakeC compiler on a source set of our own whose files have DOS-style names.
TEST_F(CompilationTest, FteqccCompilesASourcePatchIntoProgsDat) {
  const char* fteqcc = "/usr/bin/fteqcc";
  if (access(fteqcc, X_OK) != 0) GTEST_SKIP() << "fteqcc is not installed";
  fs::remove_all(root_ / "game/src");
  fs::create_directories(root_ / "game/src");
  for (const auto& entry : fs::directory_iterator(fs::path(QOVA_SOURCE_DIR) / "tests/fixtures/qc_patch"))
    fs::copy_file(entry.path(), root_ / "game/src" / entry.path().filename());
  MakeCompiler("game/QCCDOS.EXE", std::string("exec ") + fteqcc + "\n");
  EXPECT_EQ(Compile(), 1);
  EXPECT_EQ(RowTextTrimmed(3), " QC files successfully compiled.");
  std::ifstream progs(root_ / "game/src/progs.dat", std::ios::binary);
  std::int32_t version = 0;
  progs.read(reinterpret_cast<char*>(&version), sizeof version);
  EXPECT_EQ(version, 6);
  EXPECT_FALSE(Exists("game/src/qc"));
  EXPECT_FALSE(Exists("game/src/PROGS.SRC"));

  // Started again, the scan lists the patch as compiled.
  State = ProgramState{};
  EXPECT_EQ(ExitCodeOf(ScanPatches), kReturned);
  EXPECT_EQ(State.PatchTable[2].DirName, "src");  // after ID1
  EXPECT_EQ(State.PatchTable[2].CompileFlag, 0);
}

}  // namespace

