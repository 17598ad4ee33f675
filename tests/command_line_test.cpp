// The command-line options through the built program, its output on pipes: help, version and
// usage errors, the whole listing, and what --install needs before it starts (the install
// itself: tests/patch_install_test.cpp).
#include <archive.h>
#include <dlfcn.h>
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
#include <string>
#include <thread>
#include <vector>

#include "tests/install_fixture.h"
#include "tests/temp_tree.h"
#include "tests/test_archives.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;

using CommandLineTest = InstallTest;

// ---- Help, version and usage errors ------------------------------------------------------

TEST_F(CommandLineTest, OptionsAnswerOnPipesWithoutTheTerminal) {
  struct Case {
    std::vector<std::string> Arguments;
    int Status;
    std::string OutHas, ErrHas;
  };
  const Case cases[] = {
      {{"--help"}, 0, "Usage: qova", ""},
      {{"-h"}, 0, "--install ARCHIVE", ""},
      {{"/?"}, 0, "Exit status: 0", ""},
      {{"/O", "--help"}, 0, "Usage: qova", ""},
      {{"--version"}, 0, "qova 3.0\nLicence: MIT", ""},
      {{"--verbose"}, 2, "", "qova: unknown option '--verbose'\nTry 'qova --help'"},
      {{"-x", "--help"}, 2, "", "unknown option '-x'"},
      {{"--install"}, 2, "", "--install needs the archive's name"},
      {{"--as", "ad"}, 2, "", "--as and --max-size go with --install"},
      {{"--install", "a.zip", "--max-size", "lots"}, 2, "", "--max-size needs a number"},
      {{"--list", "--install", "a.zip"}, 2, "", "one at a time"},
  };
  for (const Case& c : cases) {
    QovaRun run = RunQovaIn(Root(), c.Arguments);  // no game here: none of these needs one
    std::string label = c.Arguments[0];
    EXPECT_EQ(run.Status, c.Status) << label;
    EXPECT_NE(run.Out.find(c.OutHas), std::string::npos) << label << ": " << run.Out;
    EXPECT_NE(run.Err.find(c.ErrHas), std::string::npos) << label << ": " << run.Err;
    if (c.OutHas.empty()) {
      EXPECT_EQ(run.Out, "") << label;
    }
    if (c.ErrHas.empty()) {
      EXPECT_EQ(run.Err, "") << label;
    }
    EXPECT_FALSE(HasTerminalBytes(run.Out + run.Err)) << label;
  }
}

// ---- The listing -------------------------------------------------------------------------

TEST_F(CommandLineTest, ListShowsEveryDirectoryAsTheScanJudgesItAndWritesNothing) {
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

// Names and descriptions are outside text: their control bytes are escaped, so none drives
// the terminal or splits the columns.
TEST_F(CommandLineTest, ListEscapesControlBytes) {
  WriteFile("game/clear/PROGS.DAT");
  WriteFile("game/clear/QUAKE_C.INF", "\x1b[2JGone\ttabbed\x7f\r\n");
  WriteFile("game/back\bspc/PROGS.DAT");
  WriteFile("game/tab\there/PROGS.DAT");
  QovaRun run = Qova({"--list"});
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(run.Out,
            "1\tback\\x08spc\tprogs\t\n"
            "2\tclear\tprogs\t\\x1B[2JGone\\x09tabbed\\x7F\n"
            "3\tID1\tid1\t\n"
            "4\ttab\\x09here\tprogs\t\n");
  EXPECT_FALSE(HasTerminalBytes(run.Out + run.Err));
  // An unknown option is outside text too.
  run = Qova({"--\x1b]0;title\a"});
  EXPECT_EQ(run.Status, 2);
  EXPECT_NE(run.Err.find("unknown option '--\\x1B]0;title\\x07'"), std::string::npos) << run.Err;
}

TEST_F(CommandLineTest, ListAndInstallStopWithTheInstallationCheck) {
  fs::remove(Path("game/ID1/PAK1.PAK"));
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--list"}, std::vector<std::string>{"--install", "x.zip"}}) {
    QovaRun run = Qova(arguments);
    EXPECT_EQ(run.Status, 1);
    EXPECT_EQ(run.Out, "");
    EXPECT_EQ(run.Err, "qova: ERROR(1)!, Quake Registered not found in this directory\n");
  }
}

// Without libarchive (here hidden by a bind mount of /dev/null over it, in a mount namespace
// of the run's own) --install says which package it needs and changes nothing; the program
// itself still starts, since it loads the library only for --install.
TEST_F(CommandLineTest, InstallWithoutLibarchiveNamesThePackage) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to hide libarchive in a mount namespace";
  Dl_info library{};
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&archive_read_new), &library), 0);
  WriteTestArchive(Path("archives/mod.zip"), "zip", "", {{'f', "mod/progs.dat", "p"}});
  std::string before = Snapshot("game");
  std::string line =
      "unshare -m sh -c 'mount --bind /dev/null \"$0\" && cd \"$1\" && exec \"$2\" "
      "--install \"$3\" >\"$4\" 2>&1' " +
      ShellQuote(library.dli_fname) + " " + ShellQuote(Path("game").string()) + " " +
      ShellQuote(QOVA_BINARY) + " " + ShellQuote(Path("archives/mod.zip").string()) + " " +
      ShellQuote(Path("said").string());
  EXPECT_EQ(RunShell(line), 1) << line;
  EXPECT_TRUE(ReadFile("said").starts_with(
      "qova: --install needs libarchive (Debian package libarchive13): "))
      << ReadFile("said");
  EXPECT_EQ(ReadFile("said").find('\n'), ReadFile("said").size() - 1) << "one line";
  EXPECT_EQ(Snapshot("game"), before);
}

}  // namespace
