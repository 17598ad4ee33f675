// End-to-end: patches installed from their archives with --install, then shown by the
// program's main screen in a real terminal, each in the slot --list names for it.
#include <gtest/gtest.h>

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

}  // namespace
