// The command-line options through the built program, its output on pipes: help, version and
// usage errors, the whole listing, and the install of mod archives made at test time with
// zip, 7z, bsdtar and libarchive, hostile ones included. Each hostile archive must leave the
// game directory and the directory beside it exactly as they were.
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

// ---- Installs ----------------------------------------------------------------------------

// Where the patch's name and contents come from, and what the main screen takes it for.
TEST_F(CommandLineTest, InstallLayoutsAndTheirReport) {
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

TEST_F(CommandLineTest, QuakeCSourcesInstalledAreListedForCompilation) {
  MakeDir("src/qc");
  fs::copy(fs::path(QOVA_SOURCE_DIR) / "tests/fixtures/qc_patch", Path("src/qc/qcmod"));
  Pack("qc", "qcmod.tar.gz", "bsdtar -czf \"$A\" qcmod");
  QovaRun run = Install("qcmod.tar.gz");
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(ListLine("qcmod"), "2\tqcmod\tsources\t");  // after ID1
}

TEST_F(CommandLineTest, ModesAreMaskedAndTimesKept) {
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
TEST_F(CommandLineTest, TwoInstallsAtOnceMakeNoCaseTwins) {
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

// ---- Hostile archives ----------------------------------------------------------------------

TEST_F(CommandLineTest, HostileArchivesChangeNothing) {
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
      {"name the scan cannot list",
       "long.zip",
       "zip",
       {{'f', "arcane_dimensions/pak0.pak", "x"}},
       "",
       {},
       "the patch name \"arcane_dimensions\" is longer than 8 characters; name it with --as NAME"},
      {"the game's own directory",
       "id1.zip",
       "zip",
       {{'f', "id1/pak0.pak", "x"}},
       "",
       {},
       "the game's own"},
      {"a patch directory beside a loose file",
       "loose.zip",
       "zip",
       {{'f', "ad/pak0.pak", "x"}, {'f', "outside.txt", "x"}},
       "",
       {},
       "the patch is its directory \"ad\", but \"outside.txt\" lies beside it at the top of the "
       "archive; repack the archive with \"ad\" alone at its top (--as NAME names the patch)"},
      {"progs.dat one level down beside a readme",
       "readme.zip",
       "zip",
       {{'f', "ad/progs.dat", "x"}, {'f', "readme.txt", "x"}},
       "",
       {"--as", "mine"},
       "the patch is its directory \"ad\", but \"readme.txt\" lies beside it"},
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
TEST_F(CommandLineTest, SkippedDataIsBoundedByTheLimit) {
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

// A declared size beyond the free space is refused before anything is unpacked (a small tmpfs
// as the game directory's file system; root only).
TEST_F(CommandLineTest, ADeclaredSizeBeyondTheFreeSpaceIsRefused) {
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
TEST_F(CommandLineTest, AFullDiskLeavesNothing) {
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
TEST_F(CommandLineTest, ASignalInTheMiddleLeavesNothing) {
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
