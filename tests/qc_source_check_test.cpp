// The QuakeC source check on real patch directories.
#include "catalogue/qc_source_check.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>

#include "frame/program_state.h"
#include "platform/console/console.h"
#include "tests/console_test_host.h"
#include "tests/test_support.h"

namespace {

class SourceCheckTest : public GameDirTest {
 protected:
  void SetUp() override {
    GameDirTest::SetUp();
    // The rows the tests read depend on this start: from row 8 the ERROR(4) line lands on row 12.
    MoveCursor(1, 8);  // where the main-screen build leaves the cursor
  }

  // Gives the exit code when the check ends the program, 1 for a missing source, or kReturned when
  // it comes back to its caller; the finding itself is then in State.QcSourcesFound.
  int Check(const char* dir) {
    State.CandidateDir = dir;
    return ExitCodeOf(CheckQcSources);
  }
};

TEST_F(SourceCheckTest, TheFirstMissingFileInTableOrderIsReported) {
  MakeSourcePatch("p", "oldone.qc");
  std::filesystem::remove(root_ / "game/p/ai.qc");
  EXPECT_EQ(Check("p"), 1);
  EXPECT_EQ(RowTextTrimmed(12), " ERROR(4)!, ai.qc not found.");
}

TEST_F(SourceCheckTest, AnswersWithoutOutput) {
  MakeSourcePatch("complete");
  MakeSourcePatch("nosrc");
  std::filesystem::remove(root_ / "game/nosrc/PROGS.SRC");
  MakeSourcePatch("upper");
  for (std::string_view file : StandardQcFiles) {
    std::string name(file);
    // toupper is undefined for a negative char, hence the cast to unsigned char first.
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::filesystem::rename(root_ / "game/upper" / std::string(file), root_ / "game/upper" / name);
  }
  EXPECT_EQ(Check("complete"), kReturned);
  EXPECT_EQ(State.QcSourcesFound, 1);
  EXPECT_EQ(Check("upper"), kReturned);
  EXPECT_EQ(State.QcSourcesFound, 1);
  // Run after two checks that left the flag at 1, so the 0 shows that a patch without PROGS.SRC
  // resets it.
  EXPECT_EQ(Check("nosrc"), kReturned);
  EXPECT_EQ(State.QcSourcesFound, 0);
  for (int row = 9; row <= 16; ++row) EXPECT_EQ(RowTextTrimmed(row), "") << row;
}

TEST_F(SourceCheckTest, FilesOnlyAlongPathOrAsDirectoriesAreMissing) {
  MakeSourcePatch("p", "defs.qc");
  MakeDir("game/p/defs.qc");
  WriteFile("elsewhere/p/defs.qc", "x");
  // With this entry, p/defs.qc taken relative to PATH would name a real file, while the patch
  // itself holds only a directory of that name.
  SetPath(root_ / "elsewhere");
  EXPECT_EQ(Check("p"), 1);
  EXPECT_EQ(RowTextTrimmed(12), " ERROR(4)!, defs.qc not found.");
}

}  // namespace
