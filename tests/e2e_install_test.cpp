// End-to-end: patches installed from their archives with --install, then shown by the
// program's main screen in a real terminal, each in the slot --list names for it; and an
// update killed midway, put right by the next start.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e_game_dir.h"
#include "tests/test_archives.h"
#include "tests/tmux_session.h"

namespace {

namespace fs = std::filesystem;

// Packs five small patches with the system's archivers, installs each through the program's
// command line, and checks that the --list output and the main screen agree. ParseList turns the
// tab-separated listing into Listed entries, whose slots then say which screen row to read. The
// installs and the listing come before the terminal starts, so the screen shows the finished
// directory.
struct Listed {
  int Slot = 0;
  std::string Name, Kind, Description;
};

std::vector<Listed> ParseList(const std::string& text) {
  std::vector<Listed> listed;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    // Starting with one empty column keeps empty fields: "3\tmap\tnot-a-patch\t" gives four
    // columns, the last an empty description.
    std::vector<std::string> columns(1);
    for (char c : line) {
      if (c == '\t')
        columns.emplace_back();
      else
        columns.back() += c;
    }
    // ADD_FAILURE records the failure but does not leave the function, so the next line skips the
    // row before columns[3] could be read out of range.
    if (columns.size() != 4) ADD_FAILURE() << "not four columns: " << line;
    if (columns.size() != 4) continue;
    // A slot of "-" becomes 0, which the test's check for at least 1 later rejects.
    listed.push_back(
        {columns[0] == "-" ? 0 : std::stoi(columns[0]), columns[1], columns[2], columns[3]});
  }
  return listed;
}

TEST(E2eInstallTest, InstalledPatchesShowInTheSlotsTheListingNames) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  E2eGameDir dir;
  dir.MakeGame();
  struct Archive {
    std::string Name, Extension, Command;  // made in src/NAME with $A the archive
    std::vector<std::string> More;
  };
  dir.WriteFile("src/top/ad/pak0.pak", EmptyPak());
  dir.WriteFile("src/top/ad/quake_c.inf", "Arcane, from its zip\r\n");
  dir.WriteFile("src/root/progs.dat", "progs");
  dir.WriteFile("src/pak/PAK0.PAK", EmptyPak());
  dir.WriteFile("src/map/maps/jam.bsp", "map");
  dir.AddSourcePatch("src/qc/qcmod");
  // The archives differ in shape: top and qc hold one directory and are listed under its name (ad,
  // qcmod), root holds a bare file and is listed under the archive's name, and pak is named by
  // --as.
  const Archive archives[] = {
      {"top", ".zip", "zip -q -r \"$A\" ad", {}},
      {"root", ".7z", "7z a \"$A\" progs.dat", {}},
      {"pak", ".tar.xz", "bsdtar -cJf \"$A\" PAK0.PAK", {"--as", "Pakonly"}},
      {"map", ".zip", "zip -q -r \"$A\" maps", {}},
      {"qc", ".tar.gz", "bsdtar -czf \"$A\" qcmod", {}},
  };
  for (const Archive& archive : archives) {
    std::string path = dir.Path("archives/" + archive.Name + archive.Extension).string();
    fs::create_directories(dir.Path("archives"));
    // The steps are joined by &&, so a failed cd or a failing archiver gives a nonzero status and
    // stops the test before the install.
    ASSERT_EQ(RunShell("cd " + ShellQuoted(dir.Path("src/" + archive.Name).string()) +
                       " && A=" + ShellQuoted(path) + " && " + archive.Command + " >/dev/null"),
              0);
    std::vector<std::string> arguments{"--install", path};
    arguments.insert(arguments.end(), archive.More.begin(), archive.More.end());
    QovaRun run = RunQovaIn(dir.Path("game"), arguments);
    ASSERT_EQ(run.Status, 0) << archive.Name << ": " << run.Err;
  }
  QovaRun list = RunQovaIn(dir.Path("game"), {"--list"});
  ASSERT_EQ(list.Status, 0) << list.Err;
  std::vector<Listed> listed = ParseList(list.Out);
  ASSERT_EQ(listed.size(), 6u) << list.Out;  // ad, ID1, map, Pakonly, qcmod, root

  TmuxSession tmux;
  ASSERT_TRUE(tmux.Start(dir.LaunchCommand(), 80, 25));
  // The program draws on its own time, so the rows are read only once the bottom menu is there.
  ASSERT_TRUE(tmux.WaitUntil([&] { return tmux.Row(23).find("Help") != std::string::npos; },
                             "the main screen"));
  for (const Listed& entry : listed) {
    ASSERT_GE(entry.Slot, 1) << entry.Name;
    // Other kinds, such as not-a-patch, still take up a slot but are drawn as empty.
    bool shown = entry.Kind == "progs" || entry.Kind == "pak" || entry.Kind == "sources";
    std::string row = shown ? " NAME: \"" + entry.Name + "\" :" + entry.Description : " --EMPTY--";
    // Slot 1 is on row 12, so an entry in slot 3 is looked for on row 14.
    EXPECT_EQ(tmux.Row(11 + entry.Slot), row) << entry.Name << " (" << entry.Kind << ")";
  }
  // What the listing says of each install.
  EXPECT_NE(list.Out.find("\tad\tpak\tArcane, from its zip\n"), std::string::npos) << list.Out;
  // The leading tab and the closing newline pin whole columns, here with an empty description, and
  // leave the slot number open.
  EXPECT_NE(list.Out.find("\tmap\tnot-a-patch\t\n"), std::string::npos) << list.Out;
  EXPECT_NE(list.Out.find("\tqcmod\tsources\t\n"), std::string::npos) << list.Out;
  EXPECT_NE(list.Out.find("\tPakonly\tpak\t\n"), std::string::npos) << list.Out;
  EXPECT_NE(list.Out.find("\troot\tprogs\t\n"), std::string::npos) << list.Out;
}

// Archives as mods ship them (a wrapper directory, a name too long for the main screen) show
// in the slots their final lines name; an update killed while it runs is put right by the
// next start, which shows the patch, the old version or the new with the player's save.
TEST(E2eInstallTest, ShippedLayoutsAndAKilledUpdateOnTheMainScreen) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  E2eGameDir dir;
  dir.MakeGame();
  dir.WriteFile("src/quoth/Quake/quoth/pak0.pak", EmptyPak());
  dir.WriteFile("src/quoth/Quake/readme.txt", "read me");
  dir.WriteFile("src/ad/arcane_dimensions/progs.dat", "progs");
  // Versions of a patch with many files, so that the update runs long enough to be killed.
  for (const char* version : {"v1", "v2"}) {
    dir.WriteFile(std::string("src/") + version + "/upd/progs.dat", version);
    for (int i = 0; i < 3000; ++i)
      dir.WriteFile(std::string("src/") + version + "/upd/maps/m" + std::to_string(i) + ".bsp",
                    version);
  }
  fs::create_directories(dir.Path("archives"));
  auto pack = [&dir](const std::string& source, const std::string& archive,
                     const std::string& command) {
    return RunShell("cd " + ShellQuoted(dir.Path("src/" + source).string()) +
                    " && A=" + ShellQuoted(dir.Path("archives/" + archive).string()) + " && " +
                    command + " >/dev/null");
  };
  ASSERT_EQ(pack("quoth", "quoth_v2.zip", "zip -q -r \"$A\" Quake"), 0);
  ASSERT_EQ(pack("ad", "ad.7z", "7z a \"$A\" arcane_dimensions"), 0);
  ASSERT_EQ(pack("v1", "v1.zip", "zip -q -r \"$A\" upd"), 0);
  ASSERT_EQ(pack("v2", "v2.zip", "zip -q -r \"$A\" upd"), 0);
  auto install = [&dir](const std::string& archive) {
    return RunQovaIn(dir.Path("game"), {"--install", dir.Path("archives/" + archive).string()});
  };
  QovaRun quoth = install("quoth_v2.zip");
  ASSERT_EQ(quoth.Status, 0) << quoth.Err;
  EXPECT_EQ(quoth.Out, "installed quoth: pak, 2 files, 19 bytes, slot 2 on the main screen\n");
  QovaRun ad = install("ad.7z");
  ASSERT_EQ(ad.Status, 0) << ad.Err;
  EXPECT_EQ(ad.Out,
            "installed as arcane_d (from \"arcane_dimensions\"): progs, 1 file, 5 bytes, slot 1 "
            "on the main screen\n");
  ASSERT_EQ(install("v1.zip").Status, 0);
  dir.WriteFile("game/upd/s0.sav", "the player's save");

  pid_t child = fork();
  if (child == 0) {
    if (chdir(dir.Path("game").c_str()) != 0) _exit(126);
    execl(QOVA_BINARY, "qova", "--install", dir.Path("archives/v2.zip").c_str(), "--update",
          nullptr);
    _exit(127);
  }
  // Killed once its private directory is there: somewhere between the journal and the end.
  bool seen = false;
  while (!seen && waitpid(child, nullptr, WNOHANG) == 0)
    for (const fs::directory_entry& entry : fs::directory_iterator(dir.Path("game")))
      seen |= entry.path().filename().string().starts_with("~qova-update-");
  if (seen) kill(child, SIGKILL);
  waitpid(child, nullptr, 0);

  TmuxSession tmux;
  ASSERT_TRUE(tmux.Start(dir.LaunchCommand(), 80, 25));
  ASSERT_TRUE(tmux.WaitUntil([&] { return tmux.Row(23).find("Help") != std::string::npos; },
                             "the main screen"));
  EXPECT_EQ(tmux.Row(12), " NAME: \"arcane_d\" :");
  EXPECT_EQ(tmux.Row(13), " --EMPTY--");  // ID1
  EXPECT_EQ(tmux.Row(14), " NAME: \"quoth\" :");
  EXPECT_EQ(tmux.Row(15), " NAME: \"upd\" :");
  EXPECT_EQ(dir.ReadFile("game/upd/s0.sav"), "the player's save");
  std::string version = dir.ReadFile("game/upd/progs.dat");
  EXPECT_TRUE(version == "v1" || version == "v2") << version;
  for (int i = 0; i < 3000; i += 999)
    EXPECT_EQ(dir.ReadFile("game/upd/maps/m" + std::to_string(i) + ".bsp"), version) << i;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir.Path("game")))
    EXPECT_FALSE(entry.path().filename().string().starts_with("~qova-update-"));
}

}  // namespace
