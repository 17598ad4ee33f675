// The fixture of the tests that run the built program on the command line, in a game directory
// of a temporary tree (game/, with beside/ next to it holding a file of the user's own): the
// program's runs there, archives packed at test time from files laid out under src/, and the
// listing's line of a directory.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/temp_tree.h"
#include "tests/test_archives.h"

inline bool HasTerminalBytes(const std::string& text) {
  return text.find('\x1b') != std::string::npos;
}

// The names of the private directories an install leaves behind (there must be none).
inline std::vector<std::string> LeftOvers(const TempTree& tree,
                                          const std::filesystem::path& directory) {
  std::vector<std::string> left;
  for (const std::string& name : tree.Entries(directory))
    if (name.starts_with("~qova")) left.push_back(name);
  return left;
}

class InstallTest : public ::testing::Test, public TempTree {
 protected:
  InstallTest() : TempTree("qova-cmdline") {
    WriteFile("game/QUAKE.EXE");
    WriteFile("game/ID1/PAK1.PAK");
    WriteFile("beside/keep.txt", "the user's own file");
    MakeDir("archives");
    MakeDir("src");
  }

  QovaRun Qova(const std::vector<std::string>& arguments) {
    return RunQovaIn(Path("game"), arguments);
  }
  QovaRun Install(const std::string& archive, std::vector<std::string> more = {}) {
    std::vector<std::string> arguments{"--install", Path("archives/" + archive).string()};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return Qova(arguments);
  }
  // Lays out files for an archive under src/NAME.
  void Source(const std::string& name,
              const std::vector<std::pair<std::string, std::string>>& files) {
    for (const auto& [path, bytes] : files) WriteFile("src/" + name + "/" + path, bytes);
  }
  // Runs a shell command in src/NAME, with $A the archive's path.
  void Pack(const std::string& name, const std::string& archive, const std::string& command) {
    std::string line = "cd " + ShellQuote(Path("src/" + name).string()) +
                       " && A=" + ShellQuote(Path("archives/" + archive).string()) + " && " +
                       command + " >/dev/null 2>&1";
    ASSERT_EQ(RunShell(line), 0) << line;
  }
  static std::string ShellQuote(const std::string& text) { return "'" + text + "'"; }

  // The --list line of a directory, "" when it is not listed.
  std::string ListLine(const std::string& name) {
    QovaRun run = Qova({"--list"});
    EXPECT_EQ(run.Status, 0) << run.Err;
    std::size_t at = 0;
    while (at < run.Out.size()) {
      std::size_t end = run.Out.find('\n', at);
      std::string line = run.Out.substr(at, end - at);
      std::size_t tab = line.find('\t');
      if (line.substr(tab + 1, line.find('\t', tab + 1) - tab - 1) == name) return line;
      at = end + 1;
    }
    return {};
  }
};
