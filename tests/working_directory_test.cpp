// The compilation's working directory: putting the sources back after a failed compilation,
// and the recovery at start of one that a killed run left.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <vector>

#include "catalogue/patch_table.h"
#include "platform/files/beneath.h"
#include "tests/compilation_fixture.h"

namespace {

namespace fs = std::filesystem;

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

  StrandSources();  // the working directory spelled otherwise since, as a rename leaves it
  fs::rename(root_ / "game/src/qc", root_ / "game/src/QC");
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
