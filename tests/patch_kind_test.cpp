// The kind rules of a listed directory: in process over directories of a game directory, and
// through the built program's listing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue/patch_kind.h"
#include "tests/temp_tree.h"
#include "tests/test_archives.h"
#include "tests/test_support.h"

namespace {

class PatchKindTest : public GameDirTest {};

// Every rule, and the order they are asked in, on one directory each.
TEST_F(PatchKindTest, ListedDirectoriesAreJudgedByEveryRuleInOrder) {
  MakeCompiledPatch("Ctf");
  // The game's data is no patch, whatever it holds.
  MakeCompiledPatch("ID1");
  MakeSourcePatch("ID1");
  WriteFile("game/rocket/pak0.pak");
  MakeSourcePatch("qc");
  WriteFile("game/qc/PROGS.DAT");  // sources beside their compiled file are sources
  MakeSourcePatch("part", "subs.qc");
  MakeDir("game/maps");
  MakeCompiledPatch("back\\sl");
  MakeCompiledPatch("arcane_dimensions");
  struct Case {
    const char* Name;
    bool CheckSources;
    PatchKind Kind;
    std::string_view Missing;
  };
  const Case cases[] = {
      {"Ctf", true, PatchKind::Progs, {}},
      {"ID1", true, PatchKind::Id1, {}},
      {"id1", false, PatchKind::Id1, {}},
      {"rocket", true, PatchKind::Pak, {}},
      {"qc", true, PatchKind::Sources, {}},
      {"qc", false, PatchKind::Progs, {}},  // override mode: no source check
      {"part", true, PatchKind::SourcesIncomplete, "subs.qc"},
      {"part", false, PatchKind::NotAPatch, {}},
      {"maps", true, PatchKind::NotAPatch, {}},
      {"back\\sl", true, PatchKind::NotAPatch, {}},
      {"arcane_dimensions", true, PatchKind::NameTooLong, {}},
  };
  for (const Case& c : cases) {
    PatchJudgement judged = JudgeListedDirectory(c.Name, c.CheckSources);
    EXPECT_EQ(judged.Kind, c.Kind) << c.Name << " " << c.CheckSources;
    EXPECT_EQ(judged.MissingFile, c.Missing) << c.Name;
  }
}

// The built program's listing over a game directory of the test's own.
class PatchKindListTest : public ::testing::Test, public TempTree {
 protected:
  PatchKindListTest() : TempTree("qova-kinds") {
    WriteFile("game/QUAKE.EXE");
    WriteFile("game/ID1/PAK1.PAK");
  }

  QovaRun Qova(const std::vector<std::string>& arguments) {
    return RunQovaIn(Path("game"), arguments);
  }
};

TEST_F(PatchKindListTest, ListShowsEveryDirectoryAsTheScanJudgesItAndWritesNothing) {
  WriteFile("game/Ctf/PROGS.DAT");
  WriteFile("game/Ctf/quake_c.inf", "Capture the flag\r\n");
  WriteFile("game/rocket/PAK0.PAK");
  WriteFile("game/arcane_dimensions/pak0.pak");
  MakeDir("game/maps");
  WriteFile("game/broken/progs.src");
  WriteFile("game/broken/defs.qc");
  for (const char* name : {"p1", "p2", "p3", "p4"})
    WriteFile(std::string("game/") + name + "/progs.dat");
  std::string before = Snapshot("game");
  QovaRun run = Qova({"--list"});
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(run.Out,
            "1\tarcane_dimensions\tname-too-long\t\n"
            "2\tbroken\tsources-incomplete:subs.qc\t\n"
            "3\tCtf\tprogs\tCapture the flag\n"
            "4\tID1\tid1\t\n"
            "5\tmaps\tnot-a-patch\t\n"
            "6\tp1\tprogs\t\n"
            "7\tp2\tprogs\t\n"
            "8\tp3\tprogs\t\n"
            "-\tp4\tprogs\t\n"
            "-\trocket\tpak\t\n");
  EXPECT_EQ(run.Err, "");
  EXPECT_EQ(Snapshot("game"), before);  // no temp.txt, no marker, nothing
  // In override mode the source check is off, as on the main screen.
  EXPECT_NE(Qova({"--list", "/o"}).Out.find("2\tbroken\tnot-a-patch"), std::string::npos);
}

}  // namespace
