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

#include "app/program_state.h"
#include "catalogue/patch_table.h"
#include "launch/compilation.h"
#include "launch/qc_source_check.h"
#include "platform/beneath.h"
#include "platform/console.h"
#include "platform/directory_lock.h"
#include "platform/landlock.h"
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

// What a compilation run in a child process left: its exit code and its screen.
struct ChildRun {
  int ExitCode = -100;
  std::string Screen;  // rows 1 to 25, trailing blanks dropped, one line each
  std::string Row(int row) const {
    std::size_t start = 0;
    for (int r = 1; r < row && start != std::string::npos; ++r)
      start = Screen.find('\n', start) + 1;
    return Screen.substr(start, Screen.find('\n', start) - start);
  }
};

// Makes one system call fail with the error (EACCES unless given) for the rest of this process
// and the programs it starts.
void ForbidSystemCall(int number, int error = EACCES) {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(number), 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | static_cast<unsigned>(error)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
    _exit(97);
}

// Goes on as on a kernel without Landlock: the compiler then runs with no write boundary.
void WithoutLandlock() { ForbidSystemCall(SYS_landlock_create_ruleset, ENOSYS); }

// Goes on as the user nobody.
void BecomeNobody() {
  if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(98);
}

// Lets no file grow past a few bytes (the marker fits; a program copy does not).
void LimitFileSize() {
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{4096, 4096};
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(99);
}

class CompilationTest : public GameDirTest {
 protected:
  void SetUp() override {
    GameDirTest::SetUp();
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

  // Runs the compilation with one key for the announcement and one for a failure's wait
  // (without it, a failed compilation stops at that wait, its compiler's messages on screen).
  int Compile(bool keyAtFailure = true) {
    PushKey(27);  // Escape goes on like any key
    if (keyAtFailure) PushKey(' ');
    return ExitCodeOf([] { CompilePatch(); });
  }

  // The sorted names of the patch directory.
  std::string PatchFiles() const { return EntryList("game/src"); }

  // Runs the compilation in a child process, after prepare has made one step impossible
  // there (dropped privileges, a forbidden system call, a file-size limit).
  ChildRun CompileInChild(const std::function<void()>& prepare, bool keyAtFailure = true) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return {};
    pid_t child = fork();
    if (child == 0) {
      close(pipeEnds[0]);
      prepare();
      std::string report = std::to_string(Compile(keyAtFailure)) + "\n";
      for (int row = 1; row <= 25; ++row) report += RowTextTrimmed(row) + "\n";
      ssize_t ignored = write(pipeEnds[1], report.data(), report.size());
      (void)ignored;
      _exit(0);
    }
    close(pipeEnds[1]);
    std::string report;
    char buffer[4096];
    for (ssize_t got; (got = read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
      report.append(buffer, static_cast<std::size_t>(got));
    close(pipeEnds[0]);
    waitpid(child, nullptr, 0);
    ChildRun run;
    std::size_t end = report.find('\n');
    if (end == std::string::npos) return run;
    run.ExitCode = std::stoi(report.substr(0, end));
    run.Screen = report.substr(end + 1);
    return run;
  }

  void StrandSources();

  // Hands the game directory to nobody, with the patch directory sticky and root's, so that
  // nobody can move out of it only the files nobody owns.
  void ShareWithNobody(std::string_view rootsOwn) {
    fs::permissions(root_, static_cast<fs::perms>(0755));
    for (const auto& entry : fs::recursive_directory_iterator(root_ / "game"))
      if (entry.path().filename() != rootsOwn) {
        ASSERT_EQ(lchown(entry.path().c_str(), 65534, 65534), 0);
      }
    ASSERT_EQ(chown((root_ / "game/src").c_str(), 0, 0), 0);
    fs::permissions(root_ / "game/src", static_cast<fs::perms>(01777));
    fs::permissions(root_ / "game/QCCDOS.EXE", static_cast<fs::perms>(0755));
  }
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
              " " + std::string(c.Name) +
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

// The compiler and all it starts may write only beneath the patch directory (and /dev/null),
// moves between its directories included: each write it tries beside the patch or outside
// the game directory fails, where without the boundary it would have changed the file.
TEST_F(CompilationTest, TheCompilerWritesOnlyInsideItsPatch) {
  if (LandlockVersion() < 1) GTEST_SKIP() << "the kernel offers no Landlock";
  const std::string writes[] = {
      "echo x > ../../../sib/file",
      "echo x > ../../../sib/new",
      "echo x > ../../beside.txt",
      "/bin/mkdir ../../newdir",
      "/bin/rm ../../../sib/file",
      "/bin/rmdir ../../../sib/dir",
      "/bin/mv ../../../sib/file ../moved",
      "/bin/ln ../../../sib/file ../linked",
      "/bin/ln -s anywhere ../../../sib/symlink",
      "/usr/bin/perl -e 'truncate \"../../../sib/file\", 0 or exit 1'",
  };
  for (const std::string& write : writes) {
    SCOPED_TRACE(write);
    fs::remove_all(root_ / "sib");
    WriteFile("sib/file", "the user's own");
    MakeDir("sib/dir");
    fs::remove_all(root_ / "game/src");
    MakeSourcePatch("src");
    MakeCompiler("game/QCCDOS.EXE",
                 "{ " + write + "; } 2>/dev/null && exit 4\n" + "echo x > /dev/null || exit 3\n" +
                     "echo compiled > new.dat &&\n" +
                     "/usr/bin/perl -e 'rename \"new.dat\", \"../progs.dat\" or exit 1'\n");
    std::string sibling = Snapshot("sib"), game = EntryList("game");
    ChildRun run = CompileInChild([] {});
    EXPECT_EQ(run.Row(3), " QC files successfully compiled.") << run.Screen;
    EXPECT_EQ(Snapshot("sib"), sibling);
    EXPECT_EQ(EntryList("game"), game);
    EXPECT_EQ(PatchFiles(), "progs.dat ");
    // Without the boundary the same write goes through: the compiler stops with 4.
    fs::remove_all(root_ / "game/src");
    MakeSourcePatch("src");
    run = CompileInChild(WithoutLandlock);
    EXPECT_EQ(run.Row(7), " Step 7 failed: qccdos") << run.Screen;
  }
}

// The real fteqcc decides for itself where to write: a "#pragma PROGS_DAT" in a source names
// a place outside the game directory whatever PROGS.SRC says. Inside the write boundary that
// write fails and the compilation with it, the sources back.
TEST_F(CompilationTest, FteqccCannotWriteWhereAPragmaSays) {
  const char* fteqcc = "/usr/bin/fteqcc";
  if (access(fteqcc, X_OK) != 0) GTEST_SKIP() << "fteqcc is not installed";
  if (LandlockVersion() < 1) GTEST_SKIP() << "the kernel offers no Landlock";
  fs::remove_all(root_ / "game/src");
  fs::create_directories(root_ / "game/src");
  for (const auto& entry :
       fs::directory_iterator(fs::path(QOVA_SOURCE_DIR) / "tests/fixtures/qc_patch"))
    fs::copy_file(entry.path(), root_ / "game/src" / entry.path().filename());
  WriteFile("game/src/DEFS.QC",
            "#pragma PROGS_DAT \"../../../sib/x.dat\"\n" + ReadFile("game/src/DEFS.QC"));
  WriteFile("sib/file", "the user's own");
  MakeCompiler("game/QCCDOS.EXE", std::string("exec ") + fteqcc + "\n");
  std::string sibling = Snapshot("sib"), patch = Snapshot("game/src");
  EXPECT_EQ(Compile(), 1);
  EXPECT_EQ(RowTextTrimmed(3), " QC files were not compiled.");
  EXPECT_EQ(RowTextTrimmed(7), " Step 7 failed: qccdos");
  EXPECT_EQ(Snapshot("sib"), sibling);
  EXPECT_EQ(Snapshot("game/src"), patch);
}

// Where the kernel offers no Landlock the compiler runs all the same, and a line among its
// messages says that only the checks guard the run; with Landlock there is no such line.
TEST_F(CompilationTest, AKernelWithoutAWriteBoundaryIsReported) {
  const std::string line =
      " The kernel offers no write boundary (Landlock): only the checks guard the run.";
  MakeCompiler("game/QCCDOS.EXE", "echo 'main.qc:4: error'\nexit 1\n");
  struct Case {
    const char* Title;
    std::function<void()> Prepare;
    bool Reported;
  };
  const Case cases[] = {{"without Landlock", WithoutLandlock, true},
                        {"with Landlock", [] {}, LandlockVersion() < 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Title);
    ChildRun run = CompileInChild(c.Prepare, false);  // stops at the failure's wait
    EXPECT_EQ(run.ExitCode, kScriptExhausted);
    std::size_t at = run.Screen.find(line + "\n");
    EXPECT_EQ(at != std::string::npos, c.Reported) << run.Screen;
  }
}

// A run killed while its compiler runs: the sources stranded in qc, with the marker, the
// copied programs and the case alias made for the compiler. Without Landlock's scopes the
// compiler can signal the program, the plainest way to kill it at that moment.
void CompilationTest::StrandSources() {
  MakeCompiler("game/QCCDOS.EXE", "kill -KILL $PPID\n");
  State.PatchTable[1].DirName = "src";
  State.PatchTable[1].CompileFlag = 1;
  State.SelectedSlot = 1;
  CompileInChild(WithoutLandlock);
  ASSERT_TRUE(Exists("game/src/qc/QOVAWORK.TMP"));
  ASSERT_TRUE(Exists("game/src/qc/progs.src"));  // the alias
  ASSERT_TRUE(Exists("game/src/qc/QCCDOS.EXE"));
  ASSERT_FALSE(Exists("game/src/PROGS.SRC"));
}

// A marker laid out as this program writes one, with the right device and inode numbers of
// dir and dir/qc: the most a planted marker can be.
std::string MarkerFor(const fs::path& dir, std::string_view listed) {
  std::string text = "QOVA working directory\n";
  for (const auto& [label, path] : {std::pair{"patch", dir}, std::pair{"qc", dir / "qc"}}) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return {};
    text += std::string(label) + " " + std::to_string(info.st_dev) + " " +
            std::to_string(info.st_ino) + "\n";
  }
  return text + std::string(listed) + "end\n";
}

// A working directory that a killed run left (marked, no running instance holding it) is put
// back at the next start, links among the sources as links; one a running compilation holds
// is left alone.
TEST_F(CompilationTest, AWorkingDirectoryLeftByAKilledRunIsRecovered) {
  fs::rename(root_ / "game/src/weapons.qc", root_ / "game/src/weapons_v2.qc");
  fs::create_symlink("weapons_v2.qc", root_ / "game/src/weapons.qc");
  WriteFile("sib/file", "outside");
  std::string sibling = Snapshot("sib"), patch = Snapshot("game/src");
  StrandSources();
  State = ProgramState{};
  EXPECT_EQ(ExitCodeOf(ScanPatches), kReturned);
  EXPECT_EQ(State.PatchTable[2].DirName, "src");  // listed again, after ID1
  EXPECT_EQ(State.PatchTable[2].CompileFlag, 1);
  EXPECT_EQ(Snapshot("game/src"), patch);  // qc gone, the alias and the copies with it
  EXPECT_TRUE(State.RecoveryNote.Empty());

  StrandSources();  // as if killed before PROGS.SRC was moved
  fs::rename(root_ / "game/src/qc/PROGS.SRC", root_ / "game/src/PROGS.SRC");
  EXPECT_EQ(ExitCodeOf(ScanPatches), kReturned);
  EXPECT_EQ(Snapshot("game/src"), patch);

  StrandSources();  // held by a compilation still running
  std::string held = Snapshot("game/src");
  int marker = open((root_ / "game/src/qc/QOVAWORK.TMP").c_str(), O_RDONLY);
  pid_t holder = fork();
  if (holder == 0) {
    flock(marker, LOCK_EX);
    pause();
    _exit(0);
  }
  close(marker);
  for (int tries = 0; tries < 1000; ++tries) {  // until the child holds the lock
    int probe = open((root_ / "game/src/qc/QOVAWORK.TMP").c_str(), O_RDONLY);
    bool taken = flock(probe, LOCK_EX | LOCK_NB) != 0;
    close(probe);
    if (taken) break;
    usleep(1000);
  }
  EXPECT_EQ(ExitCodeOf(ScanPatches), 1);  // nothing to list
  EXPECT_EQ(Snapshot("game/src"), held);
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  EXPECT_EQ(Snapshot("sib"), sibling);
}

// The recovery takes back only what its marker lists: a file that is not listed stays with
// qc, and a listed source whose name is taken in the patch meanwhile stays in qc too.
TEST_F(CompilationTest, TheRecoveryMovesBackOnlyWhatItsMarkerLists) {
  StrandSources();
  WriteFile("game/src/qc/notes.qc", "the user's own");
  WriteFile("game/src/defs.qc", "a new defs.qc");
  State = ProgramState{};
  EXPECT_EQ(ExitCodeOf(ScanPatches), kReturned);
  EXPECT_EQ(ReadFile("game/src/defs.qc"), "a new defs.qc");
  EXPECT_EQ(ReadFile("game/src/qc/notes.qc"), "the user's own");
  EXPECT_EQ(EntryList("game/src/qc"), "QOVAWORK.TMP defs.qc notes.qc ");
  EXPECT_EQ(ReadFile("game/src/PROGS.SRC"), "../progs.dat\r\n");
  EXPECT_EQ(State.RecoveryNote, "Not all put back: src\\qc (it holds more than it was given)");
}

// A marker not written by this program for that very directory, or one in a directory the
// scan never takes for a patch, is left alone with everything beside it, and the main screen
// names the directory on row 20.
TEST_F(CompilationTest, AWorkMarkerThisProgramDidNotWriteIsLeftAlone) {
  StrandSources();
  std::string genuine = ReadFile("game/src/qc/QOVAWORK.TMP");
  struct Case {
    std::string Dir;   // the listed directory
    fs::path Watched;  // what must stay as it is
    std::function<void()> Plant;
  };
  std::vector<Case> cases{
      {"ID1", "game/ID1",
       [&] {
         WriteFile("game/ID1/qc/config.cfg", "bind x quit");
         WriteFile("game/ID1/qc/PROGS.SRC", "../progs.dat\r\n");
         WriteFile("game/ID1/qc/QOVAWORK.TMP",
                   MarkerFor(root_ / "game/ID1", "source PROGS.SRC\nsource config.cfg\n"));
       }},
      {"maps", "game/maps",  // not a patch: no PROGS.DAT, no PAK0.PAK, no sources
       [&] {
         WriteFile("game/maps/qc/e1m1.bsp", "a map");
         WriteFile("game/maps/qc/QOVAWORK.TMP",
                   MarkerFor(root_ / "game/maps", "source e1m1.bsp\ncopy e1m1.bsp\n"));
       }},
      {"linked", "outside",
       [&] {
         WriteFile("outside/PROGS.DAT", "progs");
         WriteFile("outside/qc/PROGS.SRC", "../progs.dat\r\n");
         WriteFile("outside/qc/defs.qc", "// source\n");
         WriteFile("outside/qc/QOVAWORK.TMP",
                   MarkerFor(root_ / "outside", "source PROGS.SRC\nsource defs.qc\n"));
         fs::create_directory_symlink(root_ / "outside", root_ / "game/linked");
       }},
      {"copied", "game/copied",  // a marker of another patch's qc
       [&] {
         MakeCompiledPatch("copied");
         WriteFile("game/copied/qc/PROGS.SRC", "../progs.dat\r\n");
         WriteFile("game/copied/qc/defs.qc", "// source\n");
         WriteFile("game/copied/qc/QOVAWORK.TMP", genuine);
       }},
      {"forged", "game/forged",  // the text alone
       [&] {
         MakeCompiledPatch("forged");
         WriteFile("game/forged/qc/PROGS.SRC", "../progs.dat\r\n");
         WriteFile("game/forged/qc/qccdos.exe", "copy");
         WriteFile("game/forged/qc/QOVAWORK.TMP", "QOVA working directory\r\n");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Dir);
    fs::current_path(root_);
    fs::remove_all(root_ / "game");
    fs::remove_all(root_ / "outside");
    MakeGame();
    fs::current_path(root_ / "game");
    HoldGameDirectory();  // the new game directory
    MakeCompiledPatch("CTF");
    WriteFile("sib/file", "outside");
    c.Plant();
    std::string sibling = Snapshot("sib"), watched = Snapshot(c.Watched);
    StartTestConsole();
    State = ProgramState{};
    EXPECT_EQ(RunProgram(), kScriptExhausted);  // the main screen, waiting for a key
    EXPECT_EQ(Snapshot(c.Watched), watched);
    EXPECT_EQ(Snapshot("sib"), sibling);
    EXPECT_EQ(RowTextTrimmed(20),
              "  Left alone: " + c.Dir + "\\qc (its work marker is not this program's)");
  }
}

// A failed compilation puts a link among the sources back as the link it was, to a file
// beside it or outside the game directory, and the next start lists the patch again.
TEST_F(CompilationTest, LinkedSourcesGoBackAsLinks) {
  WriteFile("outside/client.qc", "// the user's own\n");
  fs::remove(root_ / "game/src/client.qc");
  fs::create_symlink(root_ / "outside/client.qc", root_ / "game/src/client.qc");
  fs::rename(root_ / "game/src/weapons.qc", root_ / "game/src/weapons_v2.qc");
  fs::create_symlink("weapons_v2.qc", root_ / "game/src/weapons.qc");
  MakeCompiler("game/QCCDOS.EXE", "echo 'weapons.qc:4: error'\nexit 1\n");
  std::string patch = Snapshot("game/src"), outside = Snapshot("outside");
  EXPECT_EQ(Compile(), 1);
  EXPECT_EQ(RowTextTrimmed(5), " The sources are back in src");
  EXPECT_EQ(Snapshot("game/src"), patch);
  EXPECT_EQ(Snapshot("outside"), outside);

  State = ProgramState{};
  EXPECT_EQ(ExitCodeOf(ScanPatches), kReturned);  // no ERROR(4) for a missing source
  EXPECT_EQ(State.PatchTable[2].DirName, "src");
  EXPECT_EQ(State.PatchTable[2].CompileFlag, 1);
}

// The put-back never replaces a file that appeared in the patch directory meanwhile: the
// source of that name stays in qc, and the result says not all went back.
TEST_F(CompilationTest, ThePutBackNeverReplacesAFileThatAppeared) {
  MakeCompiler("game/QCCDOS.EXE", "echo 'written meanwhile' > ../defs.qc\nexit 1\n");
  std::string defs = ReadFile("game/src/defs.qc");
  EXPECT_EQ(Compile(), 1);
  EXPECT_EQ(ReadFile("game/src/defs.qc"), "written meanwhile\n");
  EXPECT_EQ(ReadFile("game/src/qc/defs.qc"), defs);
  EXPECT_EQ(RowTextTrimmed(5), " Not all sources could be put back into src");
}

}  // namespace
