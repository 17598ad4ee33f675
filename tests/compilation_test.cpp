// Every way through the compilation, with stand-in compilers and with the real fteqcc.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <vector>

#include "catalogue/patch_table.h"
#include "catalogue/qc_source_check.h"
#include "frame/program_state.h"
#include "launch/compilation.h"
#include "platform/console/console.h"
#include "platform/files/beneath.h"
#include "platform/files/directory_lock.h"
#include "platform/process/landlock.h"
#include "tests/compilation_fixture.h"
#include "tests/console_test_host.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;

// Command line n of the compilation for the patch src, as the result screen names it.
std::string_view PatchCommandForTest(int step) {
  static const std::string_view lines[] = {"md src\\qc >nul",
                                           "move src\\*.qc src\\qc >nul",
                                           "move src\\progs.src src\\qc >nul",
                                           "copy qccdos.exe src\\qc >nul",
                                           "copy cwsdpmi.exe src\\qc >nul",
                                           "cd src\\qc >nul",
                                           "qccdos",
                                           "cd...",
                                           "deltree /y src\\qc >nul"};
  return lines[step - 1];
}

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
  MakeCompiler("game/QCCDOS.EXE",
               "test -f progs.src -o -f PROGS.SRC || exit 3\n"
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
  EXPECT_EQ(RowText(12).substr(0, 61),
            std::string(14, ' ') + "Press any key to continue." + std::string(21, ' '));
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
  std::vector<Case> cases{
      {"a file qc", [&] { WriteFile("game/src/qc", "the user's own"); }},
      {"a dangling link QC", [&] { fs::create_symlink("missing", root_ / "game/src/QC"); }}};
  if (geteuid() != 0)  // permission bits do not stop root
    cases.push_back({"a read-only patch",
                     [&] { fs::permissions(root_ / "game/src", static_cast<fs::perms>(0555)); }});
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

// A patch directory that is a link to a directory outside the game directory lies outside it:
// nothing there is read or written, and the compilation stops before it starts.
TEST_F(CompilationTest, APatchThatIsALinkOutOfTheGameDirectoryIsLeftAlone) {
  fs::rename(root_ / "game/src", root_ / "src-1.0");
  fs::create_directory_symlink(root_ / "src-1.0", root_ / "game/src");
  MakeCompiler("game/QCCDOS.EXE", "echo compiled > ../progs.dat\n");
  std::string outside = Snapshot("src-1.0");
  EXPECT_EQ(Compile(), 5);
  EXPECT_EQ(RowTextTrimmed(7), " File error 5: access denied.");
  EXPECT_EQ(Snapshot("src-1.0"), outside);
  EXPECT_FALSE(Exists("game/progs.dat"));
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
  for (const auto& entry :
       fs::directory_iterator(fs::path(QOVA_SOURCE_DIR) / "tests/fixtures/qc_patch"))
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

// Each command line checked: the first that fails stops the compilation, what was moved goes
// back, and the result screen names the step. Each step is made impossible on its own.
TEST_F(CompilationTest, TheFirstFailingStepStopsTheCompilation) {
  if (geteuid() != 0)
    GTEST_SKIP() << "the steps are made impossible as root (ownership, limits, mounts)";
  struct Case {
    int Step;
    std::string Compiler;           // the stand-in compiler's script
    std::function<void()> Outside;  // prepares the game directory in this process
    std::function<void()> Inside;   // prepares the child before it compiles
    bool SourcesBack = true;        // the patch directory holds its sources afterwards
  };
  const std::string compiles = "echo compiled > ../progs.dat\n";
  const std::string big(8192, '#');
  std::vector<Case> cases{
      {1, compiles, [&] { WriteFile("game/src/qc", "the user's own"); }, [] {}},
      {2, compiles, [&] { ShareWithNobody("defs.qc"); }, BecomeNobody},
      {3, compiles, [&] { ShareWithNobody("PROGS.SRC"); }, BecomeNobody},
      {4, compiles + "#" + big, [] {}, LimitFileSize},
      {5, compiles, [&] { WriteFile("game/CWSDPMI.EXE", big); }, LimitFileSize},
      {6, compiles, [] {}, [] { ForbidSystemCall(SYS_chdir); }},
      {7, "echo 'main.qc:4: error'\nexit 1\n", [] {}, [] {}},
      // The compiler moves its working directory deeper into the game directory, where "cd..."
      // would arrive beside a tree named like the working directory. Only a kernel without a
      // write boundary lets it out of the patch: the checks then hold.
      {8, compiles + "/bin/mkdir -p ../../deep/er && /bin/mv \"$PWD\" ../../deep/er/qc\n",
       [&] { WriteFile("game/deep/src/qc/victim.txt", "the user's own"); }, WithoutLandlock, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("step " + std::to_string(c.Step));
    fs::current_path(root_);
    fs::remove_all(root_ / "game");
    MakeGame();
    fs::current_path(root_ / "game");
    HoldGameDirectory();  // the new game directory
    MakeSourcePatch("src");
    WriteFile("game/CWSDPMI.EXE", "");
    WriteFile("sib/file", "outside");
    MakeCompiler("game/QCCDOS.EXE", c.Compiler);
    c.Outside();
    std::string sibling = Snapshot("sib"), patch = Snapshot("game/src");
    ChildRun run = CompileInChild(c.Inside);
    fs::permissions(root_ / "game/src", static_cast<fs::perms>(0755));
    EXPECT_EQ(run.ExitCode, 1) << run.Screen;
    EXPECT_EQ(Snapshot("sib"), sibling);
    EXPECT_FALSE(Exists("game/progs.dat"));  // the compiler never ran in the game directory
    if (c.Step == 1) {
      EXPECT_EQ(run.Row(14), " The working directory QC could not be made: nothing was compiled.")
          << run.Screen;
    } else {
      EXPECT_EQ(run.Row(3), " QC files were not compiled.") << run.Screen;
      EXPECT_EQ(run.Row(7), " Step " + std::to_string(c.Step) +
                                " failed: " + std::string(PatchCommandForTest(c.Step)))
          << run.Screen;
    }
    if (c.SourcesBack) {
      EXPECT_EQ(Snapshot("game/src"), patch);  // every source back, nothing left beside them
      if (c.Step > 1) {
        EXPECT_EQ(run.Row(5), " The sources are back in src") << run.Screen;
      }
    } else {
      EXPECT_EQ(ReadFile("game/deep/src/qc/victim.txt"), "the user's own");
      EXPECT_TRUE(Exists("game/deep/er/qc/PROGS.SRC"));  // where the compiler took them
      EXPECT_EQ(run.Row(5), " Not all sources could be put back into src") << run.Screen;
    }
  }
}

// A compilation that produced PROGS.DAT but whose working directory cannot be removed (here:
// the compiler mounted a file system in it, which only a kernel without a write boundary
// lets it do) says so on its result screen.
TEST_F(CompilationTest, AWorkingDirectoryThatCannotBeRemovedIsReported) {
  ScopedMount probe(root_ / "game/src");
  if (!probe.Mounted()) GTEST_SKIP() << "mounting needs root (and the right to mount)";
  umount2((root_ / "game/src").c_str(), MNT_DETACH);
  WriteFile("sib/file", "outside");
  std::string sibling = Snapshot("sib");
  MakeCompiler(
      "game/QCCDOS.EXE",
      "echo compiled > ../progs.dat\n/bin/mkdir mnt && /bin/mount -t tmpfs qova-test mnt\n");
  ChildRun run = CompileInChild(WithoutLandlock);
  umount2((root_ / "game/src/qc/mnt").c_str(), MNT_DETACH);
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_EQ(run.Row(3), " QC files successfully compiled.") << run.Screen;
  EXPECT_EQ(run.Row(5), " Step 9 failed: deltree /y src\\qc >nul");
  EXPECT_TRUE(Exists("game/src/qc/PROGS.SRC"));      // nothing was removed
  EXPECT_FALSE(Exists("game/src/qc/QOVAWORK.TMP"));  // and nothing brings them back
  EXPECT_EQ(Snapshot("sib"), sibling);
}

// PROGS.SRC's first word names the output, from the working directory: only a place inside
// the patch directory (outside the working directory), reached through no link and holding no
// file of another's, is accepted, before anything is moved. The word is read as fteqcc reads
// it; a line read otherwise, or too long to read, is refused in one row.
TEST_F(CompilationTest, TheOutputOfProgsSrcMustLandInsideThePatch) {
  WriteFile("sib/file", "the user's own");
  WriteFile("sib/file.lno", "the user's own");
  MakeDir("game/src/maps");
  fs::create_directory_symlink(root_ / "sib", root_ / "game/src/outside");
  fs::create_symlink(root_ / "sib/file", root_ / "game/src/linked.dat");
  fs::create_symlink(root_ / "sib/file.lno", root_ / "game/src/progs2.lno");
  fs::create_hard_link(root_ / "sib/file", root_ / "game/src/shared.dat");
  MakeCompiler("game/QCCDOS.EXE", "echo compiled > ../progs.dat\n");
  const std::string outside = " PROGS.SRC writes its output outside the patch: ";
  const std::string through = " PROGS.SRC writes through a link or a shared file: ";
  const std::string unclean =
      " The first line of PROGS.SRC cannot be read cleanly: nothing was compiled.";
  const std::string tooLong = " The first line of PROGS.SRC is too long: nothing was compiled.";
  const std::string escape = "../../../sib/file";
  struct Case {
    std::string FirstLines;
    std::string Row8;  // empty: compiled
  };
  const Case cases[] = {
      {"../progs.dat", ""},
      {"// the output\r\n  /* here */ ../progs.dat // x", ""},
      {"..\\progs.dat", ""},
      {"../maps/../progs.dat", ""},
      {"\t../progs.dat\r../../x", ""},  // a CR ends the word
      {escape, outside + escape},
      {"../../sib/file", outside + "../../sib/file"},
      {"..\\..\\..\\sib\\file", outside + "..\\..\\..\\sib\\file"},
      {"/tmp/file", outside + "/tmp/file"},
      {"C:\\file", outside + "C:\\file"},
      {"../outside/file", outside + "../outside/file"},
      {"progs.dat", outside + "progs.dat"},
      {"../qc/progs.dat", outside + "../qc/progs.dat"},
      {"../../src/progs.dat", outside + "../../src/progs.dat"},
      // what the compiler passes over before the word: a byte order mark, control bytes,
      // bytes from 0x80 up, a "//" comment up to its line feed, a comment of many lines
      {"\xEF\xBB\xBF" + escape, outside + escape},
      {"\f" + escape, outside + escape},
      {"\v" + escape, outside + escape},
      {"\x1A\x01" + escape, outside + escape},
      {"\xC3\xA9" + escape, outside + escape},
      {"// ../progs.dat\r../progs.dat\n" + escape, outside + escape},
      {std::string(70, '\n') + escape, outside + escape},
      {"/*" + std::string(1000, '\n') + "*/" + escape, outside + escape},
      // a file in the way that the output would be written through
      {"../linked.dat", through + "../linked.dat"},
      {"../progs2.dat", through + "../progs2.dat"},
      {"../shared.dat", through + "../shared.dat"},
      {"../maps", through + "../maps"},
      // what the compiler would read otherwise than the line shows
      {std::string("\0", 1) + escape, unclean},
      {std::string("../x\0", 5) + escape, unclean},
      {"/* " + std::string("\0", 1) + " */ ../progs.dat", unclean},
      {"../progs.dat\f" + escape, unclean},
      {"../progs.dat\xA0" + escape, unclean},
      {"../progs.dat\x7F", unclean},
      {"../progs.dat,../" + escape, unclean},
      {"../" + std::string(300, 'a') + "/../../../../sib/file", tooLong},
      {"/*" + std::string(70000, ' ') + "*/ ../progs.dat", tooLong},
      {"../" + std::string(70000, 'a'), tooLong},
      {"../../../" + std::string(200, 'a'), outside + "../../../" + std::string(19, 'a') + "..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.FirstLines.substr(0, 60));
    StartTestConsole();
    fs::remove(root_ / "game/src/progs.dat");
    MakeSourcePatch("src");
    WriteFile("game/src/PROGS.SRC", c.FirstLines + "\r\ndefs.qc\r\n");
    std::string sibling = Snapshot("sib"), patch = Snapshot("game/src");
    EXPECT_EQ(Compile(), 1);
    EXPECT_EQ(Snapshot("sib"), sibling);
    if (c.Row8.empty()) {
      EXPECT_EQ(RowTextTrimmed(3), " QC files successfully compiled.");
    } else {
      EXPECT_EQ(Snapshot("game/src"), patch);  // refused before anything moved
      EXPECT_EQ(RowTextTrimmed(8), c.Row8);
      EXPECT_EQ(RowTextTrimmed(9), "");  // in one row
    }
  }
}

// An existing PROGS.DAT or PROGS.LNO, in any case, that the compiler would write through into
// another file (a hard or symbolic link, a FIFO, a directory) is refused in one row before
// anything is moved.
TEST_F(CompilationTest, AnOutputThatIsNoFileOfItsOwnIsRefused) {
  WriteFile("sib/file", "the user's own");
  MakeCompiler("game/QCCDOS.EXE", "echo compiled > ../progs.dat\necho lines > ../progs.lno\n");
  struct Case {
    const char* Name;  // in the patch directory
    std::function<void(const fs::path&)> Make;
  };
  const Case cases[] = {
      {"progs.dat", [&](const fs::path& at) { fs::create_hard_link(root_ / "sib/file", at); }},
      {"PROGS.DAT", [&](const fs::path& at) { fs::create_hard_link(root_ / "sib/file", at); }},
      {"progs.lno", [&](const fs::path& at) { fs::create_hard_link(root_ / "sib/file", at); }},
      {"progs.dat", [&](const fs::path& at) { fs::create_symlink(root_ / "sib/file", at); }},
      {"Progs.Lno", [&](const fs::path& at) { fs::create_symlink(root_ / "sib/file", at); }},
      {"PROGS.DAT", [&](const fs::path& at) { fs::create_symlink(root_ / "sib/new.dat", at); }},
      {"progs.dat", [&](const fs::path& at) { ASSERT_EQ(mkfifo(at.c_str(), 0644), 0); }},
      {"PROGS.LNO", [&](const fs::path& at) { fs::create_directory(at); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    StartTestConsole();
    fs::remove_all(root_ / "game/src");
    MakeSourcePatch("src");
    c.Make(root_ / "game/src" / c.Name);
    std::string sibling = Snapshot("sib"), patch = Snapshot("game/src");
    EXPECT_EQ(Compile(), 1);
    EXPECT_EQ(RowTextTrimmed(8),
              std::string(" ").append(c.Name) +
                  " is a link, or no plain file of its own: nothing was compiled.");
    EXPECT_EQ(Snapshot("sib"), sibling);
    EXPECT_EQ(Snapshot("game/src"), patch);
  }
}

// An output the compiler made as a link, or gave a second name, is no compiled patch: the
// compilation fails with the sources back, and nothing the compiler made is removed.
TEST_F(CompilationTest, AnOutputTheCompilerLinkedIsAFailure) {
  WriteFile("sib/file", "the user's own");
  const std::string compilers[] = {
      "echo compiled > ../other.dat\n/bin/ln ../other.dat ../progs.dat\n",
      "/bin/ln -s ../../sib/file ../progs.dat\n",
  };
  for (const std::string& compiler : compilers) {
    SCOPED_TRACE(compiler);
    StartTestConsole();
    fs::remove_all(root_ / "game/src");
    MakeSourcePatch("src");
    MakeCompiler("game/QCCDOS.EXE", compiler);
    std::string sibling = Snapshot("sib"), sources = PatchFiles();
    EXPECT_EQ(Compile(), 1);
    EXPECT_EQ(RowTextTrimmed(3), " QC files were not compiled.");
    EXPECT_EQ(RowTextTrimmed(5), " The sources are back in src");
    EXPECT_EQ(RowTextTrimmed(7), " Step 7 failed: qccdos");
    EXPECT_TRUE(fs::exists(fs::symlink_status(root_ / "game/src/progs.dat")));
    EXPECT_EQ(Snapshot("sib"), sibling);
  }
}

}  // namespace
