// The compiler's write boundary: what it may write with the kernel's Landlock, and the report
// where the kernel draws none.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>

#include "platform/process/landlock.h"
#include "tests/compilation_fixture.h"

namespace {

namespace fs = std::filesystem;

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

}  // namespace
