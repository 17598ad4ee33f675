// The command-line options through the built program, its output on pipes: help, version and
// usage errors, the whole listing, and the install of mod archives made at test time with
// zip, 7z, bsdtar and libarchive, hostile ones included. Each hostile archive must leave the
// game directory and the directory beside it exactly as they were.
#include <archive.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/temp_tree.h"
#include "tests/test_archives.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;

// Looks for the ESC byte (0x1b) that begins terminal control sequences, so a colour change or a
// cursor movement counts while plain text, tabs and newlines do not.
bool HasTerminalBytes(const std::string& text) { return text.find('\x1b') != std::string::npos; }

// The names of the private directories an install leaves behind (there must be none).
std::vector<std::string> LeftOvers(const TempTree& tree, const fs::path& directory) {
  std::vector<std::string> left;
  // The prefix has to match the one the program gives its private directory. The signal test also
  // relies on it, finding the running install by this name.
  for (const std::string& name : tree.Entries(directory))
    if (name.starts_with("~qova")) left.push_back(name);
  return left;
}

// GoogleTest builds a new fixture object for each test, so no test sees files another one made.
// TempTree is a base class and is therefore ready before the constructor body lays out the files.
class CommandLineTest : public ::testing::Test, public TempTree {
 protected:
  // "game" is the directory the program runs in and "beside" is its sibling, there to show whether
  // an install writes outside. A link at game/mod/maps pointing to ../../beside would resolve to
  // exactly this directory.
  CommandLineTest() : TempTree("qova-cmdline") {
    WriteFile("game/QUAKE.EXE");
    // Without this file the program stops with ERROR(1) before it lists or installs; one test
    // below removes it for that purpose.
    WriteFile("game/ID1/PAK1.PAK");
    WriteFile("beside/keep.txt", "the user's own file");
    MakeDir("archives");
    MakeDir("src");
  }

  QovaRun Qova(const std::vector<std::string>& arguments) {
    return RunQovaIn(Path("game"), arguments);
  }
  // The extra arguments go after the archive's path, because the word that follows --install is
  // taken as the archive.
  QovaRun Install(const std::string& archive, std::vector<std::string> more = {}) {
    std::vector<std::string> arguments{"--install", Path("archives/" + archive).string()};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return Qova(arguments);
  }
  // Lays out files for an archive under src/NAME.
  void Source(const std::string& name,
              const std::vector<std::pair<std::string, std::string>>& files) {
    // Adds to src/NAME without clearing it, so calls with the same name pile up. Source("formats",
    // ...) with "mod/pak0.pak" gives src/formats/mod/pak0.pak.
    for (const auto& [path, bytes] : files) WriteFile("src/" + name + "/" + path, bytes);
  }
  // Runs a shell command in src/NAME, with $A the archive's path.
  void Pack(const std::string& name, const std::string& archive, const std::string& command) {
    // The archive's path comes from the tree's root and not from src/NAME, and the command names
    // it as "$A" after the cd. The && chain stops at the first failure, so the command does not
    // run in the wrong directory if the cd fails.
    std::string line = "cd " + ShellQuote(Path("src/" + name).string()) +
                       " && A=" + ShellQuote(Path("archives/" + archive).string()) + " && " +
                       command + " >/dev/null 2>&1";
    // ASSERT_EQ needs a function that returns void. A failure here ends Pack alone, and the
    // calling test carries on with its next statement.
    ASSERT_EQ(RunShell(line), 0) << line;
  }
  // Inside single quotes the shell takes spaces, $ and backslashes literally. The text itself must
  // not contain a single quote, which would end the quoting.
  static std::string ShellQuote(const std::string& text) { return "'" + text + "'"; }

  // The --list line of a directory, "" when it is not listed.
  std::string ListLine(const std::string& name) {
    // Runs the program anew at each call, so the answer reflects the game directory as it is now,
    // including patches installed a moment ago.
    QovaRun run = Qova({"--list"});
    EXPECT_EQ(run.Status, 0) << run.Err;
    std::size_t at = 0;
    while (at < run.Out.size()) {
      std::size_t end = run.Out.find('\n', at);
      std::string line = run.Out.substr(at, end - at);
      std::size_t tab = line.find('\t');
      // Compares the second field, case included. In "3\tCtf\tprogs\t..." the first tab is at 1
      // and the next at 5, so substr(2, 3) gives "Ctf". The returned line has no newline.
      if (line.substr(tab + 1, line.find('\t', tab + 1) - tab - 1) == name) return line;
      at = end + 1;
    }
    return {};
  }
};

// ---- Help, version and usage errors ------------------------------------------------------

TEST_F(CommandLineTest, OptionsAnswerOnPipesWithoutTheTerminal) {
  struct Case {
    std::vector<std::string> Arguments;
    int Status;
    std::string OutHas, ErrHas;
  };
  // Status 2 marks a usage error and 0 an answered request. "/O --help" shows that help still
  // answers after a valid option, "-x --help" that an unknown option before it wins. No a.zip
  // exists here, so the rows naming it also show that the arguments are judged before the archive
  // is opened.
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
    // Searching for an empty string succeeds in any text, so the find above proves nothing for
    // these rows. An empty OutHas means that standard output must stay empty, and ErrHas works the
    // same way for the error output.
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
  // The description in the listing comes from this file, and its CR LF must not show up there: the
  // expected line ends in "flag" and a single newline.
  WriteFile("game/Ctf/quake_c.inf", "Capture the flag\r\n");
  WriteFile("game/rocket/PAK0.PAK");
  // The name has 17 characters, more than the 8 a patch name may have, so it is reported as too
  // long although it holds a pak file.
  WriteFile("game/arcane_dimensions/pak0.pak");
  MakeDir("game/maps");
  WriteFile("game/broken/progs.src");
  WriteFile("game/broken/defs.qc");
  // These four bring the total to ten directories with ID1 included. The main screen has eight
  // slots, so the last two in the order, p4 and rocket, get "-" in place of a number.
  for (const char* name : {"p1", "p2", "p3", "p4"})
    WriteFile(std::string("game/") + name + "/progs.dat");
  // Has to come after the last file is laid out, since the comparison at the end would otherwise
  // report the test's own files.
  std::string before = Snapshot("game");
  QovaRun run = Qova({"--list"});
  EXPECT_EQ(run.Status, 0) << run.Err;
  // The fields are slot, name, kind and description, separated by tabs; the third tab stays when
  // there is no description. The order ignores case, which puts Ctf between broken and ID1, and
  // directories that are no patches take up a slot as well.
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

TEST_F(CommandLineTest, ListAndInstallStopWithTheInstallationCheck) {
  // x.zip does not exist either, yet the message is about the game: the installation check comes
  // before the archive is opened. The status is 1, not the 2 of a usage error.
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
  // dladdr reports which loaded file holds archive_read_new, and that path is what gets covered.
  // It returns 0 on failure, and the test program must be linked to the shared library for the
  // path to be the right one.
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&archive_read_new), &library), 0);
  // The archive is a valid mod, so the hidden library is the one thing that can stop this install.
  WriteTestArchive(Path("archives/mod.zip"), "zip", "", {{'f', "mod/progs.dat", "p"}});
  std::string before = Snapshot("game");
  // The inner script is in single quotes, so its own shell fills in $0 to $4: the library, the
  // game directory, the program, the archive and the output file. exec puts the program in the
  // shell's place, which makes its exit status that of the whole line. "said" lies outside "game"
  // and so does not disturb the snapshot.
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
  // The first newline being the last byte means there is exactly one line, and that it is
  // finished.
  EXPECT_EQ(ReadFile("said").find('\n'), ReadFile("said").size() - 1) << "one line";
  EXPECT_EQ(Snapshot("game"), before);
}

// ---- Installs ----------------------------------------------------------------------------

// Every format the install reads, each archive holding one mod folder at its top.
TEST_F(CommandLineTest, InstallsEveryArchiveFormat) {
  struct Case {
    std::string Archive, Command;
  };
  const Case cases[] = {
      {"store.zip", "zip -q -0 -r \"$A\" mod"},
      {"deflate.zip", "zip -q -r \"$A\" mod"},
      {"bzip2.zip", "zip -q -Z bzip2 -r \"$A\" mod"},
      {"lzma.zip", "7z a -tzip -mm=LZMA \"$A\" mod"},
      {"mod.7z", "7z a \"$A\" mod"},
      {"mod.tar", "bsdtar -cf \"$A\" mod"},
      {"mod.tar.gz", "bsdtar -czf \"$A\" mod"},
      {"mod.tar.bz2", "bsdtar -cjf \"$A\" mod"},
      {"mod.tar.xz", "bsdtar -cJf \"$A\" mod"},
      {"mod.tar.zst", "bsdtar --zstd -cf \"$A\" mod"},
  };
  // With "map" (3 bytes) and "hi" (2 bytes) this makes the 3 files and 100005 bytes expected in
  // the report.
  std::string pak(100000, 'p');
  Source("formats",
         {{"mod/pak0.pak", pak}, {"mod/maps/e1m1.bsp", "map"}, {"mod/readme.txt", "hi"}});
  for (const Case& c : cases) {
    Pack("formats", c.Archive, c.Command);
    // Every archive holds the same folder "mod", so each install needs a name of its own to avoid
    // meeting the one before. The name comes from the row's index, m0 for store.zip up to m9 for
    // mod.tar.zst, which works because c is a reference into the array.
    QovaRun run = Install(c.Archive, {"--as", "m" + std::to_string(&c - cases)});
    std::string name = "m" + std::to_string(&c - cases);
    ASSERT_EQ(run.Status, 0) << c.Archive << ": " << run.Err;
    EXPECT_EQ(run.Err, "") << c.Archive;
    EXPECT_NE(run.Out.find("installed " + name + ": pak, 3 files, 100005 bytes"), std::string::npos)
        << run.Out;
    EXPECT_EQ(ReadFile("game/" + name + "/pak0.pak"), pak) << c.Archive;
    EXPECT_EQ(ReadFile("game/" + name + "/maps/e1m1.bsp"), "map") << c.Archive;
    EXPECT_TRUE(LeftOvers(*this, "game").empty());
  }
}

// Where the patch's name and contents come from, and what the main screen takes it for.
TEST_F(CommandLineTest, InstallLayoutsAndTheirReport) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> Files;
    std::string Archive;
    std::vector<std::string> More;
    std::string Name, Kind, InPatch;
  };
  // A single top folder gives the patch its name and is left out of the paths inside it. Files
  // lying at the top take the archive's name without its extension, as rootmod.zip becomes
  // "rootmod", and --as overrides the folder's name. Loose maps are installed too, though the
  // listing calls them not-a-patch.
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
    // Packing "." puts the listed files at the archive's top without a folder for src/NAME around
    // them, so the layout is the one the row describes.
    Pack(source, c.Archive, "zip -q -r \"$A\" .");
    QovaRun run = Install(c.Archive, c.More);
    ASSERT_EQ(run.Status, 0) << c.Archive << ": " << run.Err;
    EXPECT_TRUE(Exists("game/" + c.Name + "/" + c.InPatch)) << c.Archive;
    std::string line = ListLine(c.Name);
    ASSERT_FALSE(line.empty()) << c.Name;
    // The slot is read from the listing because patches from earlier rows stay installed and shift
    // the numbers. The install's own report must then name the same slot.
    std::string slot = line.substr(0, line.find('\t'));
    EXPECT_EQ(line, slot + "\t" + c.Name + "\t" + c.Kind + "\t") << c.Archive;
    EXPECT_NE(run.Out.find("installed " + c.Name + ": " + c.Kind), std::string::npos) << run.Out;
    EXPECT_NE(run.Out.find("slot " + slot + " on the main screen"), std::string::npos) << run.Out;
  }
}

TEST_F(CommandLineTest, QuakeCSourcesInstalledAreListedForCompilation) {
  // fs::copy creates the last directory of its target but not the parents, so src/qc has to exist
  // first. Without the recursive option it copies the files of the fixture and leaves out
  // subdirectories.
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
  // umask can be read only by setting it, so the old value is put back at once.
  mode_t mask = umask(0);
  umask(mask);
  // With a umask of 022 this gives 0755, and with 002 or 0 it gives 0775. Comparing under 07777
  // takes in the set-id and sticky bits, so the 6777 of the file and the 1777 of the directory
  // must both lose them.
  EXPECT_EQ(file.st_mode & 07777, 0777 & ~mask & ~S_IWOTH);
  EXPECT_EQ(directory.st_mode & 07777, 0777 & ~mask & ~S_IWOTH);
  EXPECT_EQ(file.st_mtime, 1000000000);
}

// ---- Hostile archives ----------------------------------------------------------------------

TEST_F(CommandLineTest, HostileArchivesChangeNothing) {
  // Gives the row that installs "EXISTING" a patch to collide with that differs in case alone,
  // which a case-sensitive file system would let through.
  WriteFile("game/Existing/progs.dat", "mine");
  struct Case {
    std::string Label;
    std::string Archive;
    std::string Format;  // libarchive's format name; "" when Members is empty and Shell makes it
    // In the table a member is its type letter, its name, and then its contents or, for the links
    // 'l' and 'h', the target.
    std::vector<TestMember> Members;
    std::string Shell;
    std::vector<std::string> More;
    std::string ErrHas;
    bool Understated = false;  // the zip's headers then declare far less than it holds
  };
  // Several rows add a plain mod/progs.dat so that the refusal is for the member under test and
  // not because the archive holds no patch. The truncated ones use random data, which hardly
  // compresses, so cutting at 150000 bytes falls inside the 300000 of pak0.pak. The bombs use
  // zeros: 8000000 bytes shrink to a small file but exceed 1M, which is 1048576.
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
      {"truncated zip",
       "cut.zip",
       "",
       {},
       "mkdir -p mod && head -c 300000 /dev/urandom > mod/pak0.pak && printf p > mod/progs.dat && "
       "zip -q -r \"$A\" mod && truncate -s 150000 \"$A\"",
       {},
       "is damaged or truncated"},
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
      {"not a patch", "docs.zip", "zip", {{'f', "docs/readme.txt", "x"}}, "", {}, "holds no patch"},
      {"empty archive", "empty.tar", "pax", {}, "", {}, "holds no patch"},
      {"not an archive", "text.zip", "", {}, "printf 'just text' > \"$A\"", {}, "cannot be read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    // An empty Shell selects the libarchive route, even for the empty archive, which has no
    // members either.
    if (c.Shell.empty()) {
      WriteTestArchive(Path("archives/" + c.Archive), c.Format, "", c.Members);
    } else {
      // Pack changes into src/LABEL, so the directory must exist even when the command makes all
      // its files. The label ends up inside ShellQuote, so a row with a Shell command must not
      // have a single quote in its label.
      fs::create_directories(Path("src/" + c.Label));
      Pack(c.Label, c.Archive, c.Shell);
      // With the declared sizes made small, the check of the headers has nothing to object to, and
      // the limit must be enforced while the data is unpacked. That is why this row expects
      // "unpacks to more than" where the plain bomb expects "more than the limit".
      if (c.Label.starts_with("bomb that understates"))
        UnderstateZipSizes(Path("archives/" + c.Archive));
    }
    // Taken afresh for each row, so a change is reported under the archive that caused it.
    std::string game = Snapshot("game"), beside = Snapshot("beside");
    QovaRun run = Install(c.Archive, c.More);
    EXPECT_EQ(run.Status, 1);
    EXPECT_EQ(run.Out, "");
    EXPECT_NE(run.Err.find(c.ErrHas), std::string::npos) << run.Err;
    // The message must be one line, also when it quotes a name from the archive.
    EXPECT_EQ(std::count(run.Err.begin(), run.Err.end(), '\n'), 1) << run.Err;
    EXPECT_EQ(Snapshot("game"), game);
    EXPECT_EQ(Snapshot("beside"), beside);
    EXPECT_FALSE(HasTerminalBytes(run.Err));
  }
}

// A declared size beyond the free space is refused before anything is unpacked (a small tmpfs
// as the game directory's file system; root only).
TEST_F(CommandLineTest, ADeclaredSizeBeyondTheFreeSpaceIsRefused) {
  MakeDir("small");
  // Mounted before the game's files are written, because a mount hides what the directory held
  // until then. The archive stays outside it in "archives" and takes none of its space.
  ScopedMount mount(Path("small"));
  if (!mount.Mounted()) GTEST_SKIP() << "needs root to mount a tmpfs";
  WriteFile("small/QUAKE.EXE");
  WriteFile("small/ID1/PAK1.PAK");
  // 8 << 20 is 8388608 bytes. As zeros they pack into a small zip, so it is the declared size that
  // exceeds the free space, not the size of the archive.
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
  // The last argument has to stay below the 300000 bytes of pak0.pak, so that the write fails
  // partway through the data and there is something to clean up.
  QovaRun run = RunQovaIn(Path("game"), {"--install", Path("archives/full.zip").string()}, 100000);
  EXPECT_EQ(run.Status, 1);
  EXPECT_NE(run.Err.find("cannot write"), std::string::npos) << run.Err;
  EXPECT_EQ(Snapshot("game"), game);
}

// SIGTERM (sent by another process) and SIGINT (Ctrl-C) in the middle of a large archive: the
// private directory goes, nothing is installed, and the exit status names the signal.
TEST_F(CommandLineTest, ASignalInTheMiddleLeavesNothing) {
  MakeDir("src/large");
  // 400000000 bytes keep the install busy long enough to be caught writing, while -1 keeps the
  // packing quick. The source is removed afterwards, as only the archive is needed.
  Pack("large", "large.zip",
       "mkdir -p big && head -c 400000000 /dev/zero > big/pak0.pak && zip -q -1 -r \"$A\" big && "
       "rm -r big");
  std::string game = Snapshot("game");
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(strsignal(signal));
    // Forks by itself instead of using RunQovaIn because it needs the process id while the program
    // is still running.
    pid_t child = fork();
    if (child == 0) {
      // The child leaves through _exit, which skips the exit handlers and buffers it shares with
      // the test program. Its codes 126 and 127 cannot be taken for the 128 + signal expected
      // below.
      if (chdir(Path("game").c_str()) != 0) _exit(126);
      execl(QOVA_BINARY, "qova", "--install", Path("archives/large.zip").c_str(), nullptr);
      _exit(127);
    }
    // Waits until the data is being written into the private directory.
    bool writing = false;
    // Up to 2000 looks with 2 ms between them, so it gives up after some four seconds or a little
    // more. Seeing pak0.pak, and not just the directory, shows that unpacking has begun.
    for (int i = 0; i < 2000 && !writing; ++i) {
      for (const std::string& name : LeftOvers(*this, "game"))
        writing |= Exists("game/" + name + "/pak0.pak");
      if (!writing) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Sent and waited for even if writing was not seen, so that the child is gone before the
    // assertion can end the test. The process id stays valid until waitpid, also when the program
    // has already finished.
    kill(child, signal);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(writing) << "the install ended before it was seen writing";
    // A normal exit shows that the program handled the signal and ended by itself; a process
    // killed by the signal would not count as exited. The status is 143 for SIGTERM (15) and 130
    // for SIGINT (2), the numbers a shell reports.
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
    EXPECT_EQ(Snapshot("game"), game);
  }
}

}  // namespace
