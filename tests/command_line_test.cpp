// The command-line options through the built program, its output on pipes: help, version and
// usage errors, the whole listing, and what --install needs before it starts (the install
// itself: tests/patch_install_test.cpp).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/command_line_fixture.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;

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
      {{"--as", "ad"}, 2, "", "--as goes with --install"},
      {{"--max-size=1M", "--list"}, 2, "", "--max-size goes with --install"},
      {{"--install", "a.zip", "--max-size", "lots"}, 2, "", "--max-size needs a number"},
      {{"--list", "--install", "a.zip"}, 2, "", "one at a time"},
      // Operands no option takes, and options given twice.
      {{"--install", "a.zip", "b.zip"}, 2, "", "qova: extra operand 'b.zip'\n"},
      {{"--list", "extra"}, 2, "", "extra operand 'extra'"},
      {{"--install", "a.zip", "--install", "b.zip"}, 2, "", "--install is given twice"},
      {{"--install", "a.zip", "--as", "x", "--as=y"}, 2, "", "--as is given twice"},
      {{"--list", "--list"}, 2, "", "--list is given twice"},
      {{"--install", "a.zip", "--max-size", "1M", "--max-size", "2M"}, 2, "", "given twice"},
      // Byte counts that do not fit 64 bits, and the largest ones that do (those go on to the
      // installation check, which finds no game here).
      {{"--install", "a.zip", "--max-size", "17179869185G"}, 2, "", "fits 64 bits"},
      {{"--install", "a.zip", "--max-size", "18446744073709551616"}, 2, "", "fits 64 bits"},
      {{"--install", "a.zip", "--max-size", "18446744073709551617"}, 2, "", "fits 64 bits"},
      {{"--install", "a.zip", "--max-size", "16777216T"}, 2, "", "fits 64 bits"},
      {{"--install", "a.zip", "--max-size", "0"}, 2, "", "--max-size needs a number"},
      {{"--install", "a.zip", "--max-size", "18446744073709551615"}, 1, "", "not found"},
      {{"--install", "a.zip", "--max-size", "16777215t"}, 1, "", "not found"},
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
  // Single bytes 0x80 to 0x9F, which a terminal of 8-bit characters takes for C1 controls,
  // and the C1 controls as UTF-8 writes them are escaped, and the backslash, so that each
  // \xHH reads one way; other UTF-8 characters stay whole, their bytes from 0x80 on too.
  fs::remove_all(Path("game/clear"));
  fs::remove_all(Path("game/back\bspc"));
  fs::remove_all(Path("game/tab\there"));
  for (const char* name :
       {"csi\x9b", "u\xc2\x9b", "a\\x41", "caf\xc3\xa9", "\xe2\x80\x94", "cut\xe2\x80"})
    WriteFile(std::string("game/") + name + "/PROGS.DAT");
  run = Qova({"--list"});
  EXPECT_EQ(run.Out,
            "1\ta\\x5Cx41\tnot-a-patch\t\n"
            "2\tcaf\xc3\xa9\tprogs\t\n"
            "3\tcsi\\x9B\tprogs\t\n"
            "4\tcut\xe2\\x80\tprogs\t\n"
            "5\tID1\tid1\t\n"
            "6\tu\\xC2\\x9B\tprogs\t\n"
            "7\t\xe2\x80\x94\tprogs\t\n");
  // An unknown option is outside text too.
  run = Qova({"--\x1b]0;title\a"});
  EXPECT_EQ(run.Status, 2);
  EXPECT_NE(run.Err.find("unknown option '--\\x1B]0;title\\x07'"), std::string::npos) << run.Err;
}

// The check's line, and which of the two files it did not find.
TEST_F(CommandLineTest, ListAndInstallStopWithTheInstallationCheck) {
  for (std::string missing : {"ID1/PAK1.PAK", "QUAKE.EXE"}) {
    fs::remove(Path("game/" + missing));
    std::replace(missing.begin(), missing.end(), '/', '\\');
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--list"}, std::vector<std::string>{"--install", "x.zip"}}) {
      QovaRun run = Qova(arguments);
      EXPECT_EQ(run.Status, 1);
      EXPECT_EQ(run.Out, "");
      EXPECT_EQ(run.Err, "qova: ERROR(1)!, Quake Registered not found in this directory (" +
                             missing + " is missing)\n");
    }
  }
}

// A description that cannot be read leaves its row's description empty, with one line on
// stderr naming the file and why; the listing goes on, never waits, and succeeds.
TEST_F(CommandLineTest, ListGoesOnPastUnreadableDescriptions) {
  WriteFile("game/fifo/PROGS.DAT");
  ASSERT_EQ(mkfifo(Path("game/fifo/QUAKE_C.INF").c_str(), 0600), 0);
  WriteFile("game/zero/PROGS.DAT");
  fs::create_symlink("/dev/zero", Path("game/zero/quake_c.inf"));
  WriteFile("game/shut/PROGS.DAT");
  WriteFile("game/shut/QUAKE_C.INF", "Secret\r\n");
  fs::permissions(Path("game/shut/QUAKE_C.INF"), fs::perms::none);
  bool root = geteuid() == 0;  // root reads the file whatever its permissions
  WriteFile("game/fine/PROGS.DAT");
  WriteFile("game/fine/QUAKE_C.INF", "Fine\r\n");
  QovaRun run = Qova({"--list"});
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(run.Out, std::string("1\tfifo\tprogs\t\n"
                                 "2\tfine\tprogs\tFine\n"
                                 "3\tID1\tid1\t\n") +
                         (root ? "4\tshut\tprogs\tSecret\n" : "4\tshut\tprogs\t\n") +
                         "5\tzero\tprogs\t\n");
  EXPECT_EQ(run.Err, std::string("qova: the description fifo/QUAKE_C.INF: not a regular file; "
                                 "listed as empty\n") +
                         (root ? ""
                               : "qova: the description shut/QUAKE_C.INF: Permission denied; "
                                 "listed as empty\n") +
                         "qova: the description zero/quake_c.inf: leads out of the game "
                         "directory; listed as empty\n");
}

}  // namespace
