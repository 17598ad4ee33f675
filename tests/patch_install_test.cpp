// The install of mod archives through the built program (--install, --update, --describe),
// archives made at test time with zip, 7z, bsdtar and libarchive, hostile ones included. Each
// hostile archive must leave the game directory and the directory beside it exactly as they
// were; each update leaves the old version or the new one with every one of the player's files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/patch_install.h"
#include "tests/command_line_fixture.h"
#include "tests/temp_tree.h"
#include "tests/test_archives.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;

using PatchInstallTest = CommandLineTest;

// Every file below a directory, by its path there, with its contents; directories end in "/".
std::map<std::string, std::string> Tree(const fs::path& directory) {
  std::map<std::string, std::string> tree;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(directory)) {
    std::string path = fs::relative(entry.path(), directory).string();
    if (entry.is_directory()) {
      tree[path + "/"] = "";
      continue;
    }
    std::ifstream file(entry.path(), std::ios::binary);
    tree[path] = std::string(std::istreambuf_iterator<char>(file), {});
  }
  return tree;
}

using Files = std::vector<std::pair<std::string, std::string>>;

// ---- Installs ----------------------------------------------------------------------------

// Where the patch's name and contents come from, and what the main screen takes it for.
TEST_F(PatchInstallTest, InstallLayoutsAndTheirReport) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> Files;
    std::string Archive;
    std::vector<std::string> More;
    std::string Name, Kind, InPatch;
  };
  const Case cases[] = {
      {{{"ad/pak0.pak", "p"}, {"ad/maps/ad_start.bsp", "m"}},
       "ad_v1_80.zip",
       {},
       "ad",
       "pak",
       "maps/ad_start.bsp"},
      {{{"progs.dat", "p"}, {"readme.txt", "r"}},
       "rootmod.zip",
       {},
       "rootmod",
       "progs",
       "progs.dat"},
      {{{"maps/jam.bsp", "m"}, {"readme.txt", "r"}},
       "mapjam.zip",
       {},
       "mapjam",
       "not-a-patch",
       "maps/jam.bsp"},
      {{{"maps/jam.bsp", "m"}}, "onlymaps.zip", {}, "onlymaps", "not-a-patch", "maps/jam.bsp"},
      {{{"jam2/maps/jam2.bsp", "m"}, {"jam2/jam2.txt", "t"}},
       "jam2_v1.zip",
       {},
       "jam2",
       "not-a-patch",
       "maps/jam2.bsp"},
      {{{"mac/progs.dat", "p"}, {"__MACOSX/mac/._progs.dat", "x"}, {"mac/.DS_Store", "x"}},
       "mac_v2.zip",
       {},
       "mac",
       "progs",
       "progs.dat"},
      {{{"PAK0.PAK", "p"}}, "bigpak.zip", {}, "bigpak", "pak", "PAK0.PAK"},
      {{{"arcane_dimensions/pak0.pak", "p"}},
       "ad2.zip",
       {"--as", "arcane"},
       "arcane",
       "pak",
       "pak0.pak"},
  };
  for (const Case& c : cases) {
    std::string source = c.Archive.substr(0, c.Archive.find('.'));
    Source(source, c.Files);
    Pack(source, c.Archive, "zip -q -r \"$A\" .");
    QovaRun run = Install(c.Archive, c.More);
    ASSERT_EQ(run.Status, 0) << c.Archive << ": " << run.Err;
    EXPECT_TRUE(Exists("game/" + c.Name + "/" + c.InPatch)) << c.Archive;
    std::string line = ListLine(c.Name);
    ASSERT_FALSE(line.empty()) << c.Name;
    std::string slot = line.substr(0, line.find('\t'));
    EXPECT_EQ(line, slot + "\t" + c.Name + "\t" + c.Kind + "\t") << c.Archive;
    EXPECT_NE(run.Out.find("installed " + c.Name + ": " + c.Kind), std::string::npos) << run.Out;
    if (c.Kind == "not-a-patch") {
      // Its slot shows --EMPTY--: no slot is claimed.
      EXPECT_NE(run.Out.find("the main screen does not list it as a patch"), std::string::npos)
          << run.Out;
      EXPECT_EQ(run.Out.find("slot"), std::string::npos) << run.Out;
    } else {
      EXPECT_NE(run.Out.find("slot " + slot + " on the main screen"), std::string::npos) << run.Out;
    }
  }
  // What a Mac adds about the files is not unpacked.
  EXPECT_FALSE(Exists("game/__MACOSX"));
  EXPECT_FALSE(Exists("game/mac/__MACOSX"));
  EXPECT_FALSE(Exists("game/mac/.DS_Store"));
}

TEST_F(PatchInstallTest, QuakeCSourcesInstalledAreListedForCompilation) {
  MakeDir("src/qc");
  fs::copy(fs::path(QOVA_SOURCE_DIR) / "tests/fixtures/qc_patch", Path("src/qc/qcmod"));
  Pack("qc", "qcmod.tar.gz", "bsdtar -czf \"$A\" qcmod");
  QovaRun run = Install("qcmod.tar.gz");
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(ListLine("qcmod"), "2\tqcmod\tsources\t");  // after ID1
}

TEST_F(PatchInstallTest, ModesAreMaskedAndTimesKept) {
  // World-writable and set-id bits in the archive never reach the disk.
  RunShell("cd " + Path("archives").string() +
           " && mkdir -p x/mode && printf p > x/mode/progs.dat" +
           " && chmod 6777 x/mode/progs.dat && chmod 1777 x/mode && touch -d @1000000000 "
           "x/mode/progs.dat" +
           " && cd x && bsdtar -cf ../modes.tar mode");
  QovaRun run = Install("modes.tar");
  ASSERT_EQ(run.Status, 0) << run.Err;
  struct stat file {
  }, directory{};
  ASSERT_EQ(stat(Path("game/mode/progs.dat").c_str(), &file), 0);
  ASSERT_EQ(stat(Path("game/mode").c_str(), &directory), 0);
  mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(file.st_mode & 07777, 0777 & ~mask & ~S_IWOTH);
  EXPECT_EQ(directory.st_mode & 07777, 0777 & ~mask & ~S_IWOTH);
  EXPECT_EQ(file.st_mtime, 1000000000);
  // Directories that have no entry of their own in the archive, only files beneath them.
  Source("implied", {{"implied/progs.dat", "p"}, {"implied/maps/deep/x.bsp", "m"}});
  Pack("implied", "implied.zip", "zip -q -D -r \"$A\" implied");
  run = Install("implied.zip");
  ASSERT_EQ(run.Status, 0) << run.Err;
  for (const char* path : {"game/implied", "game/implied/maps", "game/implied/maps/deep"}) {
    ASSERT_EQ(stat(Path(path).c_str(), &directory), 0);
    EXPECT_EQ(directory.st_mode & 07777, 0777 & ~mask & ~S_IWOTH) << path;
  }
}

// The count of processes waiting for an flock on a file, from /proc/locks.
int FlockWaiters(const fs::path& file) {
  struct stat info {};
  if (stat(file.c_str(), &info) != 0) return 0;
  std::ifstream locks("/proc/locks");
  std::string line, inode = std::string(":").append(std::to_string(info.st_ino)).append(" ");
  int waiters = 0;
  while (std::getline(locks, line))
    if (line.find("-> FLOCK") != std::string::npos && line.find(inode) != std::string::npos)
      ++waiters;
  return waiters;
}

// Two installs at once whose names differ only in case: one is installed, the other refused,
// never both side by side.
TEST_F(PatchInstallTest, TwoInstallsAtOnceMakeNoCaseTwins) {
  Source("lower", {{"race/progs.dat", "lower"}});
  Source("upper", {{"RACE/progs.dat", "upper"}});
  Pack("lower", "lower.zip", "zip -q -r \"$A\" race");
  Pack("upper", "upper.zip", "zip -q -r \"$A\" RACE");
  // Both are held at the game directory's lock, so that both pass the first check of the name
  // before either moves its directory into place.
  int game = open(Path("game").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(game, 0);
  ASSERT_EQ(flock(game, LOCK_EX), 0);
  QovaRun runs[2];
  std::thread installs[2] = {std::thread([&] { runs[0] = Install("lower.zip"); }),
                             std::thread([&] { runs[1] = Install("upper.zip"); })};
  for (int i = 0; i < 5000 && FlockWaiters(Path("game")) < 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  close(game);
  for (std::thread& install : installs) install.join();
  EXPECT_NE(Exists("game/race"), Exists("game/RACE"));
  EXPECT_EQ(runs[0].Status + runs[1].Status, 1) << runs[0].Err << runs[1].Err;
  EXPECT_NE((runs[0].Err + runs[1].Err).find("was put in the game directory meanwhile"),
            std::string::npos)
      << runs[0].Err << runs[1].Err;
  EXPECT_TRUE(LeftOvers(*this, "game").empty());
}

// ---- Layouts as mods ship them ------------------------------------------------------------

// Each shape as the public archives pack it, in zip, 7z and tar.gz: the patch made, its name
// (derived when the layout's cannot be listed), the loose documents inside it, and the slot the
// final line names is the one the listing gives.
TEST_F(PatchInstallTest, InstallsTheLayoutsModsShipIn) {
  struct Case {
    std::string Label, Archive, Command;
    Files Packed;
    std::string Line;                  // the final line's start
    std::string Name;                  // the patch directory
    std::vector<std::string> InPatch;  // every path in it (the record aside)
  };
  const Case cases[] = {
      {"a directory with loose readmes",
       "ad_v1_80.zip",
       "zip -q -r \"$A\" .",
       {{"ad/pak0.pak", "p"},
        {"ad/maps/start.bsp", "m"},
        {"readme.txt", "r"},
        {"ad_v1_80.txt", "t"},
        {"shot.PNG", "s"}},
       "installed ad: pak, 5 files, 5 bytes, slot 1 on the main screen",
       "ad",
       {"ad_v1_80.txt", "maps/", "maps/start.bsp", "pak0.pak", "readme.txt", "shot.PNG"}},
      {"a wrapper directory",
       "quoth2.7z",
       "7z a \"$A\" Quake",
       {{"Quake/quoth/pak0.pak", "p"}, {"Quake/quoth/progs.dat", "q"}, {"Quake/quoth.txt", "t"}},
       "installed quoth: progs, 3 files, 3 bytes, slot 3 on the main screen",
       "quoth",
       {"pak0.pak", "progs.dat", "quoth.txt"}},
      {"a versioned wrapper",
       "copper_v1_17.tar.gz",
       "bsdtar -czf \"$A\" copper_v1_17",
       {{"copper_v1_17/copper/progs.dat", "p"}, {"copper_v1_17/Copper.html", "h"}},
       "installed copper: progs, 2 files, 2 bytes, slot 2 on the main screen",
       "copper",
       {"Copper.html", "progs.dat"}},
      {"files at the root under a long archive name",
       "jam_mod_v2.zip",
       "zip -q -r \"$A\" .",
       {{"progs.dat", "p"}, {"maps/jam.bsp", "m"}, {"readme.txt", "r"}},
       "installed as jam_mod (from \"jam_mod_v2\"): progs, 3 files, 3 bytes, slot 4 on",
       "jam_mod",
       {"maps/", "maps/jam.bsp", "progs.dat", "readme.txt"}},
      {"a long top directory",
       "ad.tar.gz",
       "bsdtar -czf \"$A\" arcane_dimensions",
       {{"arcane_dimensions/pak0.pak", "p"}},
       "installed as arcane_d (from \"arcane_dimensions\"): pak, 1 file, 1 bytes, slot 2 on",
       "arcane_d",
       {"pak0.pak"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    Source(c.Label, c.Packed);
    Pack(c.Label, c.Archive, c.Command);
    QovaRun run = Install(c.Archive);
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_TRUE(run.Out.starts_with(c.Line)) << run.Out;
    std::map<std::string, std::string> tree = Tree(Path("game/" + c.Name));
    ASSERT_EQ(tree.erase("QOVAINST.LST"), 1u);
    std::vector<std::string> paths;
    for (const auto& [path, bytes] : tree) paths.push_back(path);
    EXPECT_EQ(paths, c.InPatch);
    std::string line = ListLine(c.Name);
    std::size_t slot = run.Out.find("slot ");
    ASSERT_NE(slot, std::string::npos) << run.Out;
    EXPECT_EQ(line.substr(0, line.find('\t')), run.Out.substr(slot + 5, 1)) << line;
  }
  EXPECT_TRUE(LeftOvers(*this, "game").empty());
}

// A patch beyond the eighth line, and a patch the new one pushes off it, are named.
TEST_F(PatchInstallTest, TheFinalLineSaysWhatLeavesTheEightLines) {
  for (const char* name : {"p2", "p3", "p4", "p5", "p6", "p7", "zer0"})
    WriteFile(std::string("game/") + name + "/progs.dat");  // ID1 first: eight lines
  Source("zz", {{"zz/progs.dat", "p"}});
  Pack("zz", "zz.zip", "zip -q -r \"$A\" zz");
  QovaRun run = Install("zz.zip");
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(run.Out,
            "installed zz: progs, 1 file, 1 bytes, line 9 of the listing, beyond the eighth "
            "slot: the main screen does not show it\n");
  Source("aa", {{"aa/progs.dat", "p"}});
  Pack("aa", "aa.zip", "zip -q -r \"$A\" aa");
  run = Install("aa.zip");
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(run.Out,
            "installed aa: progs, 1 file, 1 bytes, slot 1 on the main screen; zer0 no longer fits "
            "the main screen's eight lines\n");
}

// ---- --describe ----------------------------------------------------------------------------

// The description is written as Info writes it (code page 437, CR LF), over the archive's own
// QUAKE_C.INF in its own spelling; without --describe the archive's stays. A text Info would
// not take is refused before anything is written.
TEST_F(PatchInstallTest, DescribeWritesTheDescriptionAsInfoDoes) {
  Source("own", {{"own/progs.dat", "p"}, {"own/quake_c.inf", "From the archive\r\n"}});
  Pack("own", "own.zip", "zip -q -r \"$A\" own");
  QovaRun run = Install("own.zip");
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(ReadFile("game/own/quake_c.inf"), "From the archive\r\n");
  // An update's --describe replaces the archive's own even where the version installed holds
  // that very file, as its record says.
  run = Install("own.zip", {"--update", "--describe", "Over it"});
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(ReadFile("game/own/quake_c.inf"), "Over it\r\n");
  fs::remove_all(Path("game/own"));
  run = Install("own.zip", {"--describe", "Caf\xc3\xa9 \xc2\xbd"});
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(Tree(Path("game/own")).count("QUAKE_C.INF"), 0u);
  EXPECT_EQ(ReadFile("game/own/quake_c.inf"), "Caf\x82 \xab\r\n");
  EXPECT_EQ(ListLine("own"), "2\town\tprogs\tCaf\xc3\xa9 \xc2\xbd");
  // The description given is the player's: an update keeps it over the archive's own, and
  // only an update's own --describe replaces it.
  run = Install("own.zip", {"--update"});
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(ReadFile("game/own/quake_c.inf"), "Caf\x82 \xab\r\n");
  run = Install("own.zip", {"--update", "--describe", "Next"});
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(ReadFile("game/own/quake_c.inf"), "Next\r\n");
  EXPECT_EQ(Tree(Path("game/own")).count("QUAKE_C.INF"), 0u);
  std::string game = Snapshot("game");
  struct Refused {
    std::string Text, ErrHas;
  };
  const Refused refused[] = {
      {std::string(61, 'x'), "is 61 characters long; Info takes at most 60"},
      {"\xe2\x82\xac", "holds a character code page 437 has no glyph for"},
      {"two\nlines", "holds a control character"},
      {"\xff", "is not UTF-8"},
  };
  for (const Refused& r : refused) {
    run = Install("own.zip", {"--as", "other", "--describe", r.Text});
    EXPECT_EQ(run.Status, 2);
    EXPECT_NE(run.Err.find("the --describe text " + r.ErrHas), std::string::npos) << run.Err;
    EXPECT_EQ(Snapshot("game"), game);
  }
  run = Install("own.zip", {"--as", "sixty", "--describe=" + std::string(60, '\xdb')});
  EXPECT_EQ(run.Status, 2) << "0xDB alone is no UTF-8";
  run = Install("own.zip", {"--as", "sixty", "--describe", ""});
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(ReadFile("game/sixty/quake_c.inf"), "\r\n");
}

// ---- --update ------------------------------------------------------------------------------

// Version pairs: the tree after the update is exactly the new version's files with the
// player's (saves, configs, demos, maps of their own, recorded files they changed) as they
// were, and the final line says what went and what stayed.
TEST_F(PatchInstallTest, UpdateKeepsThePlayersFiles) {
  struct Case {
    std::string Label;
    Files Old;     // the installed version (as an archive, or unpacked by hand)
    bool ByHand;   // unpacked by hand: no record
    Files Player;  // written after the install
    Files New;     // the next version
    Files After;   // the patch afterwards, the record aside
    std::string LineHas;
  };
  const Case cases[] = {
      {"files added, removed and changed beside the player's",
       {{"pak0.pak", "p1"}, {"maps/a.bsp", "a"}, {"maps/gone.bsp", "g"}, {"gone/x.wav", "x"}},
       false,
       {{"s0.sav", "save"},
        {"config.cfg", "cfg"},
        {"demos/d1.dem", "demo"},
        {"maps/mine.bsp", "mine"},
        {"shot00.tga", "shot"}},
       {{"pak0.pak", "p2"}, {"maps/a.bsp", "a"}, {"maps/new.bsp", "n"}, {"sound/new.wav", "w"}},
       {{"pak0.pak", "p2"},
        {"maps/a.bsp", "a"},
        {"maps/new.bsp", "n"},
        {"sound/new.wav", "w"},
        {"s0.sav", "save"},
        {"config.cfg", "cfg"},
        {"demos/d1.dem", "demo"},
        {"maps/mine.bsp", "mine"},
        {"shot00.tga", "shot"}},
       "; 2 old files removed, 5 of the player's files kept\n"},
      {"a recorded file the player changed",
       {{"progs.dat", "v1"}, {"autoexec.cfg", "bind"}, {"notes.txt", "n1"}, {"same.cfg", "s"}},
       false,
       {{"autoexec.cfg", "my binds"}, {"notes.txt", "my notes"}, {"same.cfg", "t"}},
       {{"progs.dat", "v2"}, {"autoexec.cfg", "bind2"}, {"same.cfg", "s"}},
       {{"progs.dat", "v2"},
        {"autoexec.cfg", "my binds"},
        {"notes.txt", "my notes"},
        {"same.cfg", "t"}},
       "; 0 old files removed, 3 of the player's files kept; kept the player's own version of "
       "\"autoexec.cfg\", \"notes.txt\", \"same.cfg\"\n"},
      {"the player's file where the new version brings one",
       {{"progs.dat", "v1"}},
       false,
       {{"config.cfg", "mine"}},
       {{"progs.dat", "v2"}, {"config.cfg", "default"}},
       {{"progs.dat", "v2"}, {"config.cfg", "mine"}},
       "; kept the player's own version of \"config.cfg\"\n"},
      {"a directory the new version spells in another case",
       {{"progs.dat", "v1"}, {"maps/a.bsp", "a"}},
       false,
       {{"maps/mine.bsp", "own"}},
       {{"progs.dat", "v2"}, {"MAPS/a.bsp", "a2"}},
       {{"progs.dat", "v2"}, {"MAPS/a.bsp", "a2"}, {"MAPS/mine.bsp", "own"}},
       "; 0 old files removed, 1 of the player's files kept\n"},
      {"a patch without a record",
       {{"progs.dat", "old"}, {"maps/old.bsp", "o"}},
       true,
       {{"s0.sav", "save"}},
       {{"progs.dat", "new"}, {"maps/new.bsp", "n"}},
       {{"progs.dat", "new"}, {"maps/old.bsp", "o"}, {"maps/new.bsp", "n"}, {"s0.sav", "save"}},
       "; no record of an earlier install, so the archive's files were written over the same "
       "names and nothing was removed (2 other files kept)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    fs::remove_all(Path("game/upd"));
    for (const char* path : {"src", "archives/old.zip", "archives/new.zip"})
      fs::remove_all(Path(path));
    Files old, next;
    for (const auto& [path, bytes] : c.Old) old.push_back({"upd/" + path, bytes});
    for (const auto& [path, bytes] : c.New) next.push_back({"upd/" + path, bytes});
    Source("old", old);
    Source("new", next);
    Pack("old", "old.zip", "zip -q -r \"$A\" upd");
    Pack("new", "new.zip", "zip -q -r \"$A\" upd");
    if (c.ByHand) {
      for (const auto& [path, bytes] : c.Old) WriteFile("game/upd/" + path, bytes);
    } else {
      ASSERT_EQ(Install("old.zip").Status, 0);
    }
    for (const auto& [path, bytes] : c.Player) WriteFile("game/upd/" + path, bytes);
    QovaRun run = Install("new.zip", {"--update"});
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_TRUE(run.Out.starts_with("updated upd: ")) << run.Out;
    EXPECT_TRUE(run.Out.ends_with(c.LineHas)) << run.Out;
    std::map<std::string, std::string> expected, tree = Tree(Path("game/upd"));
    for (const auto& [path, bytes] : c.After) {
      expected[path] = bytes;
      for (std::size_t slash = path.find('/'); slash != std::string::npos;
           slash = path.find('/', slash + 1))
        expected[path.substr(0, slash + 1)] = "";
    }
    ASSERT_EQ(tree.erase("QOVAINST.LST"), 1u);
    EXPECT_EQ(tree, expected);
    EXPECT_TRUE(LeftOvers(*this, "game").empty());
  }
}

// An update killed (SIGKILL) at each of its steps: after the next run (here an install of
// another patch), the patch is the old version or, once the exchange is made, the new one,
// with every one of the player's files, and nothing of the update is left.
class UpdateFaultTest : public GameDirTest {};

TEST_F(UpdateFaultTest, AKilledUpdateLeavesTheOldVersionOrTheNew) {
  MakeGame();
  WriteTestArchive(Path("v1.zip"), "zip", "",
                   {{'f', "upd/progs.dat", "v1"},
                    {'f', "upd/maps/old.bsp", "o"},
                    {'f', "upd/autoexec.cfg", "bind"},
                    {'f', "upd/maps/same.bsp", "same"}});
  WriteTestArchive(Path("v2.zip"), "zip", "",
                   {{'f', "upd/progs.dat", "v2"},
                    {'f', "upd/maps/new.bsp", "n"},
                    {'f', "upd/autoexec.cfg", "bind2"},
                    {'f', "upd/maps/same.bsp", "same"}});
  WriteTestArchive(Path("other.zip"), "zip", "", {{'f', "other/progs.dat", "p"}});
  const Files player = {{"autoexec.cfg", "mine"},
                        {"s0.sav", "save"},
                        {"demos/d.dem", "demo"},
                        {"maps/mine.bsp", "own"},
                        {"odd\\\nname\t.sav", "a name the journal escapes"}};
  std::map<std::string, std::string> oldTree = {{"progs.dat", "v1"},
                                                {"maps/", ""},
                                                {"maps/old.bsp", "o"},
                                                {"maps/same.bsp", "same"},
                                                {"demos/", ""}};
  std::map<std::string, std::string> newTree = {{"progs.dat", "v2"},
                                                {"maps/", ""},
                                                {"maps/new.bsp", "n"},
                                                {"maps/same.bsp", "same"},
                                                {"demos/", ""}};
  for (const auto& [path, bytes] : player) oldTree[path] = newTree[path] = bytes;
  struct Case {
    UpdateStep Step;
    bool New;
  };
  const Case cases[] = {{UpdateStep::Journal, false},     {UpdateStep::Staged, false},
                        {UpdateStep::MovingFiles, false}, {UpdateStep::FilesMoved, false},
                        {UpdateStep::Swapped, true},      {UpdateStep::OldRemoved, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Step));
    fs::remove_all(Path("game/upd"));
    fs::remove_all(Path("game/other"));
    ASSERT_EQ(RunQovaIn(Path("game"), {"--install", Path("v1.zip").string()}).Status, 0);
    for (const auto& [path, bytes] : player) WriteFile("game/upd/" + path, bytes);
    pid_t child = fork();
    if (child == 0) {
      InstallRequest request;
      request.Archive = Path("v2.zip").string();
      request.Update = true;
      request.AtUpdateStep = [&c](UpdateStep step) {
        if (step == c.Step) raise(SIGKILL);
      };
      InstallPatch(
          request, [](const InstallProgress&) {}, [] { return 0; });
      _exit(3);  // the step never came
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
    QovaRun next = RunQovaIn(Path("game"), {"--install", Path("other.zip").string()});
    ASSERT_EQ(next.Status, 0) << next.Err;
    std::map<std::string, std::string> tree = Tree(Path("game/upd"));
    ASSERT_EQ(tree.erase("QOVAINST.LST"), 1u);
    EXPECT_EQ(tree, c.New ? newTree : oldTree);
    EXPECT_TRUE(LeftOvers(*this, "game").empty());
  }
}

// An update needs the patch it updates; an install without --update refuses one that is there
// and says how to update it.
TEST_F(PatchInstallTest, UpdateAndInstallNameEachOther) {
  Source("mod", {{"mod/progs.dat", "p"}});
  Pack("mod", "mod.zip", "zip -q -r \"$A\" mod");
  QovaRun run = Install("mod.zip", {"--update"});
  EXPECT_EQ(run.Status, 1);
  EXPECT_NE(run.Err.find("refused: there is no \"mod\" in the game directory to update; without "
                         "--update it is installed anew"),
            std::string::npos)
      << run.Err;
  ASSERT_EQ(Install("mod.zip").Status, 0);
  run = Install("mod.zip");
  EXPECT_EQ(run.Status, 1);
  EXPECT_NE(run.Err.find("--update puts this version over it"), std::string::npos) << run.Err;
  // An update keeps the patch's name, derived or in another case.
  Source("long", {{"arcane_dimensions/pak0.pak", "p"}});
  Pack("long", "long.zip", "zip -q -r \"$A\" arcane_dimensions");
  ASSERT_EQ(Install("long.zip").Status, 0);
  fs::rename(Path("game/arcane_d"), Path("game/ARCANE_D"));
  run = Install("long.zip", {"--update"});
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_TRUE(run.Out.starts_with("updated arcane_d: pak, 1 file")) << run.Out;
  EXPECT_FALSE(Exists("game/arcane_d"));
  EXPECT_EQ(ReadFile("game/ARCANE_D/pak0.pak"), "p");
  // A description asked for takes the place of the one the player wrote with Info.
  WriteFile("game/ARCANE_D/quake_c.inf", "The player's\r\n");
  run = Install("long.zip", {"--update", "--describe", "Asked for"});
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(ReadFile("game/ARCANE_D/QUAKE_C.INF"), "Asked for\r\n");
  EXPECT_FALSE(Exists("game/ARCANE_D/quake_c.inf"));
}

// The record is written as the files are, a piece at a time: a patch of many files has every
// one of them in it, so that an update that drops them all removes them all.
TEST_F(PatchInstallTest, TheRecordOfManyFilesNamesEveryOne) {
  Files old = {{"many/progs.dat", "p1"}};
  for (int i = 0; i < 3000; ++i) old.push_back({"many/maps/m" + std::to_string(i) + ".bsp", "m"});
  Source("old", old);
  Source("new", {{"many/progs.dat", "p2"}});
  Pack("old", "old.zip", "zip -q -r \"$A\" many");
  Pack("new", "new.zip", "zip -q -r \"$A\" many");
  ASSERT_EQ(Install("old.zip").Status, 0);
  QovaRun run = Install("new.zip", {"--update"});
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_TRUE(run.Out.ends_with("; 3000 old files removed, 0 of the player's files kept\n"))
      << run.Out;
  EXPECT_FALSE(Exists("game/many/maps/m2999.bsp"));
}

// ---- Hostile archives ----------------------------------------------------------------------

TEST_F(PatchInstallTest, HostileArchivesChangeNothing) {
  WriteFile("game/Existing/progs.dat", "mine");
  struct Case {
    std::string Label;
    std::string Archive;
    std::string Format;  // libarchive's format name; "" when Members is empty and Shell makes it
    std::vector<TestMember> Members;
    std::string Shell;
    std::vector<std::string> More;
    std::string ErrHas;
    bool Understated = false;  // the zip's headers then declare far less than it holds
  };
  const std::vector<Case> cases = {
      {"parent step",
       "up.zip",
       "zip",
       {{'f', "../x.bsp", "x"}},
       "",
       {},
       "entry \"../x.bsp\" climbs out"},
      {"absolute",
       "abs.tar",
       "pax",
       {{'f', "/abs/progs.dat", "x"}},
       "",
       {},
       "entry \"/abs/progs.dat\" is an absolute name"},
      {"terminal controls in a name",
       "controls.zip",
       "zip",
       {{'f', "mod/\x1b[2J\a\x7f.bsp", "x"}},
       "",
       {},
       "entry \"mod/\\x1B[2J\\x07\\x7F.bsp\" holds a control character"},
      {"drive letter", "drive.zip", "zip", {{'f', "C:\\progs.dat", "x"}}, "", {}, "names a drive"},
      {"backslash climb",
       "climb.zip",
       "zip",
       {{'f', "a\\..\\..\\x.bsp", "x"}},
       "",
       {},
       "climbs out"},
      {"symlink then file",
       "link.tar",
       "pax",
       {{'l', "mod/maps", "../../beside"}, {'f', "mod/maps/x.bsp", "x"}},
       "",
       {},
       "is a symbolic link"},
      // A zip tells a link from a file only in its central directory, which a zip read as a
      // stream never sees.
      {"symlink in a zip",
       "link.zip",
       "zip",
       {{'f', "mod/progs.dat", "x"}, {'l', "mod/maps", "/etc"}},
       "",
       {},
       "is a symbolic link"},
      {"hard link",
       "hard.tar",
       "pax",
       {{'f', "mod/progs.dat", "x"}, {'h', "mod/pak0.pak", "/etc/passwd"}},
       "",
       {},
       "is a hard link"},
      {"device",
       "dev.tar",
       "pax",
       {{'f', "mod/progs.dat", "x"}, {'c', "mod/null", ""}},
       "",
       {},
       "is a device"},
      {"fifo",
       "fifo.tar",
       "pax",
       {{'f', "mod/progs.dat", "x"}, {'p', "mod/pipe", ""}},
       "",
       {},
       "is a FIFO"},
      {"case twins",
       "twins.zip",
       "zip",
       {{'f', "mod/PROGS.DAT", "x"}, {'f', "mod/progs.dat", "y"}},
       "",
       {},
       "differ only in case"},
      {"case twin directories",
       "twindirs.zip",
       "zip",
       {{'f', "mod/Maps/a.bsp", "x"}, {'f', "mod/maps/b.bsp", "y"}},
       "",
       {},
       "differ only in case"},
      {"duplicate",
       "dup.tar",
       "pax",
       {{'f', "mod/progs.dat", "x"}, {'f', "mod/progs.dat", "y"}},
       "",
       {},
       "is in the archive twice"},
      {"file and directory",
       "both.tar",
       "pax",
       {{'f', "mod/maps", "x"}, {'f', "mod/maps/a.bsp", "y"}},
       "",
       {},
       "is both a file and a directory"},
      {"encrypted",
       "enc.zip",
       "",
       {},
       "mkdir -p mod && printf x > mod/progs.dat && zip -q -P secret -r \"$A\" mod",
       {},
       "is encrypted"},
      {"truncated tar.gz",
       "cut.tar.gz",
       "",
       {},
       "mkdir -p mod && head -c 300000 /dev/urandom > mod/pak0.pak && bsdtar -czf \"$A\" mod && "
       "truncate -s 150000 \"$A\"",
       {},
       "is damaged or truncated"},
      // The check stops at the first refusal: the damage after it is never read.
      {"a link before a damaged tail",
       "linkcut.tar.gz",
       "",
       {},
       "mkdir -p mod && ln -s /etc mod/maps && head -c 300000 /dev/urandom > mod/pak0.pak && "
       "bsdtar -czf \"$A\" mod/maps mod/pak0.pak && truncate -s 150000 \"$A\"",
       {},
       "entry \"mod/maps\" is a symbolic link"},
      {"truncated zip",
       "cut.zip",
       "",
       {},
       "mkdir -p mod && head -c 300000 /dev/urandom > mod/pak0.pak && printf p > mod/progs.dat && "
       "zip -q -r \"$A\" mod && truncate -s 150000 \"$A\"",
       {},
       "is damaged or truncated"},
      {"bad CRC in a stored zip member",
       "crc.zip",
       "",
       {},
       "mkdir -p mod && head -c 20000 /dev/urandom > mod/pak0.pak && printf p > mod/progs.dat && "
       "zip -q -0 -r \"$A\" mod && printf XXXXXXXX | dd of=\"$A\" bs=1 seek=5000 conv=notrunc",
       {},
       "is damaged or truncated: ZIP bad CRC"},
      {"bad CRC in a 7z",
       "crc.7z",
       "",
       {},
       "mkdir -p mod && head -c 20000 /dev/urandom > mod/pak0.pak && printf p > mod/progs.dat && "
       "7z a -m0=copy \"$A\" mod >/dev/null && printf XXXXXXXX | dd of=\"$A\" bs=1 seek=5000 "
       "conv=notrunc",
       {},
       "is damaged or truncated: 7-Zip bad CRC"},
      {"bomb beyond --max-size",
       "bomb.zip",
       "",
       {},
       "mkdir -p mod && head -c 8000000 /dev/zero > mod/pak0.pak && zip -q -r \"$A\" mod",
       {"--max-size", "1M"},
       "more than the limit of 1048576 (--max-size)"},
      {"bomb that understates its size",
       "liar.zip",
       "",
       {},
       "mkdir -p mod && head -c 8000000 /dev/zero > mod/pak0.pak && zip -q -r \"$A\" mod",
       {"--max-size", "1M"},
       "unpacks to more than 1048576 bytes, the limit (--max-size)",
       true},
      // The last entry understates its size: the 400 maps (1,000 bytes each, as declared)
      // and the pak pass the limit only together, and the pak alone stays within it, so that
      // nothing but the count of all the data read stops it, long before its end.
      {"bomb that understates its size, after other entries",
       "liars.zip",
       "",
       {},
       "mkdir -p mod/maps && for n in $(seq 400); do head -c 1000 /dev/zero > mod/maps/e$n.bsp; "
       "done && head -c 1000000 /dev/zero > mod/pak0.pak && zip -q \"$A\" mod/maps/*.bsp "
       "mod/pak0.pak",
       {"--max-size", "1M"},
       "unpacks to more than 1048576 bytes, the limit (--max-size)",
       true},
      {"existing patch in another case",
       "existing.zip",
       "zip",
       {{'f', "EXISTING/pak0.pak", "x"}},
       "",
       {},
       "\"Existing\" is already in the game directory"},
      {"a name of which no listable name is left",
       "long.zip",
       "zip",
       {{'f', "***/pak0.pak", "x"}},
       "",
       {},
       "the patch name \"***\" holds a character no DOS name holds, and no name the main screen "
       "can list is left of it; name it with --as NAME"},
      {"the game's own directory",
       "id1.zip",
       "zip",
       {{'f', "id1/pak0.pak", "x"}},
       "",
       {},
       "the game's own"},
      {"game content beside the patch's directory",
       "loose.zip",
       "zip",
       {{'f', "ad/pak0.pak", "x"}, {'f', "outside.bsp", "x"}},
       "",
       {},
       "the patch is its directory \"ad\", but \"outside.bsp\" beside it is game content too, "
       "so which is the patch is unclear; repack the archive with \"ad\" alone at its top"},
      {"the game's id1 beside a mod",
       "withid1.zip",
       "zip",
       {{'f', "Quake/ad/progs.dat", "x"}, {'f', "Quake/id1/pak0.pak", "x"}},
       "",
       {"--as", "mine"},
       "the archive carries \"Quake/id1\", the game's own data directory, beside the mod "
       "\"Quake/ad\": installing it would change the base game"},
      {"a loose readme whose name the patch holds",
       "readme.zip",
       "zip",
       {{'f', "ad/progs.dat", "x"}, {'f', "ad/ReadMe.txt", "x"}, {'f', "readme.txt", "x"}},
       "",
       {},
       "the loose file \"readme.txt\" and \"ad/ReadMe.txt\" would be one file in the patch"},
      {"Mac metadata that names a progs.dat",
       "macdocs.zip",
       "zip",
       {{'f', "docs/readme.txt", "x"}, {'f', "__MACOSX/docs/._progs.dat", "x"}},
       "",
       {},
       "holds no patch"},
      {"not a patch", "docs.zip", "zip", {{'f', "docs/readme.txt", "x"}}, "", {}, "holds no patch"},
      {"empty archive", "empty.tar", "pax", {}, "", {}, "holds no patch"},
      {"a device, which cannot be read twice as a pipe cannot",
       "device.zip",
       "",
       {},
       "ln -s /dev/null \"$A\"",
       {},
       "is not a regular file"},
      {"not an archive", "text.zip", "", {}, "printf 'just text' > \"$A\"", {}, "cannot be read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    if (c.Shell.empty()) {
      WriteTestArchive(Path("archives/" + c.Archive), c.Format, "", c.Members);
    } else {
      fs::create_directories(Path("src/" + c.Label));
      Pack(c.Label, c.Archive, c.Shell);
      if (c.Label.starts_with("bomb that understates"))
        UnderstateZipSizes(Path("archives/" + c.Archive));
    }
    std::string game = Snapshot("game"), beside = Snapshot("beside");
    QovaRun run = Install(c.Archive, c.More);
    EXPECT_EQ(run.Status, 1);
    EXPECT_EQ(run.Out, "");
    EXPECT_NE(run.Err.find(c.ErrHas), std::string::npos) << run.Err;
    EXPECT_EQ(std::count(run.Err.begin(), run.Err.end(), '\n'), 1) << run.Err;
    EXPECT_EQ(Snapshot("game"), game);
    EXPECT_EQ(Snapshot("beside"), beside);
    EXPECT_FALSE(HasTerminalBytes(run.Err));
  }
}

// The data of a directory entry (a GNU dumpdir's) counts against the limit as a file's does,
// and is never unpacked.
TEST_F(PatchInstallTest, SkippedDataIsBoundedByTheLimit) {
  WriteDumpdirArchive(Path("archives/dump.tar.gz"), {std::uint64_t{64} << 20}, Path("src/dump"));
  std::string game = Snapshot("game");
  QovaRun run = Install("dump.tar.gz", {"--max-size", "16M"});
  EXPECT_EQ(run.Status, 1);
  EXPECT_EQ(run.Err, "qova: " + Path("archives/dump.tar.gz").string() +
                         ": refused: it declares more than the limit of 16777216 (--max-size)\n");
  run = Install("dump.tar.gz");
  EXPECT_EQ(run.Status, 1);
  EXPECT_NE(run.Err.find("holds no patch"), std::string::npos) << run.Err;
  EXPECT_EQ(Snapshot("game"), game);
}

// An archive of more entries than an install takes is refused at the first entry beyond the
// limit, before anything is written; one of exactly the limit is read to its end (here to the
// refusal of its last entry, so that nothing need be unpacked).
TEST_F(PatchInstallTest, TheEntryLimitIsTheFirstRefusalBeyondIt) {
  std::vector<TestMember> members;
  for (std::size_t i = 0; i < kMaxInstallEntries; ++i)
    members.push_back({'f', "mod/e" + std::to_string(i), ""});
  std::vector<TestMember> over = members;
  over.push_back({'f', "mod/last", ""});
  members.back().Name = "mod/../x";
  WriteTestArchive(Path("archives/over.tar"), "pax", "", over);
  WriteTestArchive(Path("archives/limit.tar"), "pax", "", members);
  std::string game = Snapshot("game");
  QovaRun run = Install("over.tar");
  EXPECT_EQ(run.Status, 1);
  EXPECT_NE(run.Err.find("holds more than 100000 entries"), std::string::npos) << run.Err;
  EXPECT_EQ(Snapshot("game"), game);
  run = Install("limit.tar");
  EXPECT_EQ(run.Status, 1);
  EXPECT_NE(run.Err.find("entry \"mod/../x\" climbs out"), std::string::npos) << run.Err;
  EXPECT_EQ(Snapshot("game"), game);
}

// A declared size beyond the free space is refused before anything is unpacked (a small tmpfs
// as the game directory's file system; root only).
TEST_F(PatchInstallTest, ADeclaredSizeBeyondTheFreeSpaceIsRefused) {
  MakeDir("small");
  ScopedMount mount(Path("small"));
  if (!mount.Mounted()) GTEST_SKIP() << "needs root to mount a tmpfs";
  WriteFile("small/QUAKE.EXE");
  WriteFile("small/ID1/PAK1.PAK");
  Source("roomy", {{"roomy/pak0.pak", std::string(8 << 20, '\0')}});
  Pack("roomy", "roomy.zip", "zip -q -r \"$A\" roomy");
  std::string before = Snapshot("small");
  QovaRun run = RunQovaIn(Path("small"), {"--install", Path("archives/roomy.zip").string()});
  EXPECT_EQ(run.Status, 1);
  EXPECT_NE(run.Err.find("more than the free space"), std::string::npos) << run.Err;
  EXPECT_EQ(Snapshot("small"), before);
}

// A disk that fills up in the middle of the data: the private directory goes, nothing is left.
TEST_F(PatchInstallTest, AFullDiskLeavesNothing) {
  Source("full", {{"full/progs.dat", "p"}, {"full/pak0.pak", std::string(300000, 'x')}});
  Pack("full", "full.zip", "zip -q -r \"$A\" full");
  std::string game = Snapshot("game");
  QovaRun run = RunQovaIn(Path("game"), {"--install", Path("archives/full.zip").string()}, 100000);
  EXPECT_EQ(run.Status, 1);
  EXPECT_NE(run.Err.find("cannot write"), std::string::npos) << run.Err;
  EXPECT_EQ(Snapshot("game"), game);
}

// SIGTERM (sent by another process) and SIGINT (Ctrl-C) in the middle of a large archive: the
// private directory goes, nothing is installed, and the exit status names the signal.
TEST_F(PatchInstallTest, ASignalInTheMiddleLeavesNothing) {
  MakeDir("src/large");
  Pack("large", "large.zip",
       "mkdir -p big && head -c 400000000 /dev/zero > big/pak0.pak && zip -q -1 -r \"$A\" big && "
       "rm -r big");
  std::string game = Snapshot("game");
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(strsignal(signal));
    pid_t child = fork();
    if (child == 0) {
      if (chdir(Path("game").c_str()) != 0) _exit(126);
      execl(QOVA_BINARY, "qova", "--install", Path("archives/large.zip").c_str(), nullptr);
      _exit(127);
    }
    // Waits until the data is being written into the private directory.
    bool writing = false;
    for (int i = 0; i < 2000 && !writing; ++i) {
      for (const std::string& name : LeftOvers(*this, "game"))
        writing |= Exists("game/" + name + "/pak0.pak");
      if (!writing) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    kill(child, signal);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(writing) << "the install ended before it was seen writing";
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
    EXPECT_EQ(Snapshot("game"), game);
  }
}

}  // namespace
