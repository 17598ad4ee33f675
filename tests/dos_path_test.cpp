// DOS names on the host file system: case folding, wildcards, resolution of mixed-case paths
// and the kept directory listings.
#include "platform/dos/dos_path.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "platform/dos/command_interpreter.h"
#include "tests/console_test_host.h"
#include "tests/test_support.h"

namespace fs = std::filesystem;

namespace {

TEST(DosNamesTest, CaseFoldingAndOrder) {
  EXPECT_TRUE(SameFolded("PAK1.PAK", "pak1.pak"));
  EXPECT_FALSE(SameFolded("PAK1.PAK", "pak1.pa"));
  EXPECT_FALSE(SameFolded("\x8e", "\x84"));  // code page 437 letters are not folded
  EXPECT_TRUE(LessFolded("alpha", "Beta"));
  EXPECT_TRUE(LessFolded("Beta", "beta"));  // alike but for case: byte order
  EXPECT_FALSE(LessFolded("beta", "Beta"));
  EXPECT_TRUE(LessFolded("ab", "ABC"));
  EXPECT_TRUE(LessFolded("Z_", "za"));  // '_' comes before 'a'
}

TEST(DosNamesTest, Wildcards) {
  struct Case {
    const char* Pattern;
    const char* Name;
    bool Matches;
  };
  for (Case c : {Case{"*.qc", "defs.qc", true},
                 {"*.qc", "WEAPONS.QC", true},
                 {"*.qc", "progs.src", false},
                 {"*.qc", "qc", false},
                 {"*.qc", "a.qc.bak", false},
                 {"*.*", "README", true},
                 {"*", "anything.at.all", true},
                 {"?.qc", "a.qc", true},
                 {"?.qc", "ab.qc", false},
                 {"a*b*c", "aXXbYYc", true},
                 {"a*b*c", "aXXbYY", false},
                 {"temp.txt", "TEMP.TXT", true}}) {
    EXPECT_EQ(MatchesWildcard(c.Pattern, c.Name), c.Matches) << c.Pattern << " " << c.Name;
  }
}

class DosPathTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    ForgetDirectoryListings();
  }

  // Sets a directory's modification time an hour back, as for a patch unpacked long ago.
  void AgeDirectory(const fs::path& relative) {
    timespec times[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (root_ / relative).c_str(), times, 0), 0);
  }
};

TEST_F(DosPathTest, EveryComponentIsMatchedWithoutRegardToCase) {
  WriteFile("Id1/pak1.Pak", "PACK");
  struct Case {
    const char* DosPath;
    std::string Path;
    bool Found, ParentFound;
  };
  for (const Case& c : {Case{"ID1\\PAK1.PAK", "Id1/pak1.Pak", true, true},
                        {"id1/PAK1.pak", "Id1/pak1.Pak", true, true},
                        {"ID1\\\\PAK1.PAK\\", "Id1/pak1.Pak", true, true},
                        {"ID1\\NEW.TXT", "Id1/NEW.TXT", false, true},
                        {"NOPE\\PAK1.PAK", "NOPE/PAK1.PAK", false, false},
                        {"ID1\\..\\ID1", "Id1/../Id1", true, true},
                        {"", "", false, false}}) {
    HostPath path = ResolveDosPath(c.DosPath);
    EXPECT_EQ(path.Path, c.Path) << c.DosPath;
    EXPECT_EQ(path.Found, c.Found) << c.DosPath;
    EXPECT_EQ(path.ParentFound, c.ParentFound) << c.DosPath;
  }
  HostPath absolute = ResolveDosPath((root_ / "ID1" / "PAK1.PAK").string());
  EXPECT_TRUE(absolute.Found);
  EXPECT_EQ(absolute.Path, (root_ / "Id1" / "pak1.Pak").string());
  EXPECT_EQ(ResolveDosPath("id1\\pak1.pak").Parent, "Id1");
  EXPECT_EQ(ResolveDosPath("id1\\pak1.pak").LastName, "pak1.Pak");
}

TEST_F(DosPathTest, TheExactSpellingWinsElseTheFirstInByteOrder) {
  for (const char* name : {"abc", "Abc", "ABC"}) WriteFile(name);
  EXPECT_EQ(FindEntry("", "abc"), "abc");
  EXPECT_EQ(FindEntry("", "Abc"), "Abc");
  EXPECT_EQ(FindEntry("", "aBC"), "ABC");
  EXPECT_EQ(FindEntry("", "abd"), std::nullopt);
  EXPECT_EQ(FindEntry("", "."), ".");
  EXPECT_EQ(FindEntry("", "a/b"), std::nullopt);  // one component only
}

TEST_F(DosPathTest, OtherEntriesOfTheSameName) {
  MakeDir("Patch");
  MakeDir("other");
  EXPECT_TRUE(OtherEntryNamed("", "OTHER", "Patch"));
  EXPECT_FALSE(OtherEntryNamed("", "PATCH", "Patch"));  // a change of case of the entry itself
  EXPECT_FALSE(OtherEntryNamed("", "Patch", "Patch"));
  EXPECT_FALSE(OtherEntryNamed("", "new", "Patch"));
  MakeDir("PATCH");
  EXPECT_TRUE(OtherEntryNamed("", "patch", "Patch"));
}

TEST_F(DosPathTest, ALargeDirectoryIsReadOnceForManyNames) {
  MakeDir("big");
  for (int i = 0; i < 5000; ++i) WriteFile("big/file" + std::to_string(i) + ".qc");
  AgeDirectory("big");
  std::size_t before = DirectoryListingsRead();
  // As a scan asks: the directory as listed, the file names in capitals.
  for (int i = 0; i < 32; ++i)
    EXPECT_TRUE(ResolveDosPath("big\\FILE" + std::to_string(i * 100) + ".QC").Found);
  EXPECT_EQ(DirectoryListingsRead() - before, 1u);

  before = DirectoryListingsRead();
  for (int i = 0; i < 32; ++i)
    EXPECT_TRUE(ResolveDosPath("big/file" + std::to_string(i) + ".qc").Found);
  EXPECT_EQ(DirectoryListingsRead(), before);  // exact names need no listing
}

TEST_F(DosPathTest, AChangedDirectoryIsReadAfresh) {
  MakeDir("dir");
  WriteFile("dir/one");
  AgeDirectory("dir");
  EXPECT_FALSE(ResolveDosPath("DIR\\TWO").Found);
  WriteFile("dir/two");  // changes the directory's time stamp
  EXPECT_TRUE(ResolveDosPath("DIR\\TWO").Found);
  fs::remove(root_ / "dir/two");
  EXPECT_FALSE(ResolveDosPath("DIR\\TWO").Found);

  AgeDirectory("dir");
  std::size_t before = DirectoryListingsRead();
  EXPECT_TRUE(ResolveDosPath("dir\\ONE").Found);
  EXPECT_TRUE(ResolveDosPath("dir\\ONE").Found);
  EXPECT_EQ(DirectoryListingsRead(), before + 1);
  ForgetDirectoryListings();
  EXPECT_TRUE(ResolveDosPath("dir\\ONE").Found);
  EXPECT_EQ(DirectoryListingsRead(), before + 2);
}

// The scan's own file in the game directory: the listing read for it serves DIR, the lookups
// and the delete, while a change by someone else is still seen.
TEST_F(DosPathTest, OwnChangesKeepTheListingInStep) {
  StartTestConsole();
  for (const char* name : {"beta", "Alpha", "gamma"}) MakeDir(name);
  AgeDirectory("");
  std::size_t before = DirectoryListingsRead();
  RunCommand("DIR /B >TEMP.TXT");
  EXPECT_EQ(ReadFile("TEMP.TXT"), "Alpha\r\nbeta\r\ngamma\r\nTEMP.TXT\r\n");
  EXPECT_EQ(FindEntry("", "temp.txt"), "TEMP.TXT");
  RunCommand("del temp.txt");
  EXPECT_FALSE(Exists("TEMP.TXT"));
  EXPECT_EQ(FindEntry("", "temp.txt"), std::nullopt);
  EXPECT_EQ(FindEntry("", "ALPHA"), "Alpha");
  EXPECT_EQ(DirectoryListingsRead() - before, 1u);
  // The removal after a scan: IF's test keeps the listing, and so does the DEL it holds.
  RunCommand("DIR /B >TEMP.TXT");
  RunCommand("if exist temp.txt del temp.txt");
  EXPECT_FALSE(Exists("TEMP.TXT"));
  EXPECT_EQ(FindEntry("", "temp.txt"), std::nullopt);
  EXPECT_EQ(DirectoryListingsRead() - before, 1u);
  // A command held by IF that changes the disk otherwise drops the listings, even when the
  // directory's time stamp comes out the same.
  struct stat game {};
  ASSERT_EQ(stat(root_.c_str(), &game), 0);
  RunCommand("if not exist new md new");
  timespec sameStamp[2] = {game.st_atim, game.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, root_.c_str(), sameStamp, 0), 0);
  EXPECT_EQ(FindEntry("", "NEW"), "new");

  AgeDirectory("");
  EXPECT_EQ(FindEntry("", "BETA"), "beta");
  MakeDir("Delta");  // another program's change: a new time stamp
  EXPECT_EQ(FindEntry("", "DELTA"), "Delta");
}

// The scan's questions about one patch directory: held, they are answered from one read of
// it, exactly as the look-ups on disk answer them.
TEST_F(DosPathTest, AHeldDirectoryAnswersAsTheDiskDoesFromOneRead) {
  WriteFile("Patch/PROGS.DAT");
  WriteFile("Patch/progs.src");
  WriteFile("Patch/abc");
  MakeDir("Patch/ABC");
  MakeDir("Patch/maps");
  fs::create_symlink("progs.src", root_ / "Patch/Pak0.pak");
  fs::create_directory_symlink("maps", root_ / "Patch/sub");
  fs::create_symlink("nowhere", root_ / "Patch/gone");
  ASSERT_EQ(mkfifo((root_ / "Patch/pipe").c_str(), 0600), 0);
  WriteFile("Other/x");
  using enum DosPathKind;
  struct Case {
    const char* DosPath;
    DosPathKind Kind;
  };
  const Case cases[] = {
      {"Patch\\PROGS.DAT", Other},
      {"Patch\\progs.dat", Other},
      {"Patch\\PROGS.SRC", Other},
      {"Patch/progs.src", Other},
      {"Patch\\abc", Other},
      {"Patch\\ABC", Directory},  // the exact spelling wins
      {"Patch\\Abc", Directory},  // else the first in byte order
      {"Patch\\MAPS", Directory},
      {"Patch\\PAK0.PAK", Other},  // links followed
      {"Patch\\SUB", Directory},
      {"Patch\\GONE", None},
      {"Patch\\PIPE", Other},
      {"Patch\\NOPE", None},
      {"Patch\\\\PROGS.DAT\\", Other},
      {"Patch\\MAPS\\..", Directory},
      {"Patch\\MAPS\\NOPE", None},
      {"Patch\\.", Directory},
      {"Patch\\..", Directory},
      {"PATCH\\PROGS.DAT", Other},
      {"Patch", Directory},
      {"Other\\X", Other},
      {"\\Patch\\PROGS.DAT", None},
  };
  for (const Case& c : cases) EXPECT_EQ(KindOfDosPath(c.DosPath), c.Kind) << c.DosPath;

  // Changed just now: a look-up on disk would read the directory afresh for each name.
  ForgetDirectoryListings();
  std::size_t before = DirectoryListingsRead();
  {
    HeldListing held("Patch");
    EXPECT_EQ(DirectoryListingsRead() - before, 1u);
    for (const Case& c : cases) EXPECT_EQ(KindOfDosPath(c.DosPath), c.Kind) << "held " << c.DosPath;
    before = DirectoryListingsRead();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(KindOfDosPath("Patch\\PROGS.SRC"), Other);
    EXPECT_EQ(DirectoryListingsRead(), before);
  }
  HeldListing missing("Nope");  // nothing to read: every path looked up as always
  EXPECT_EQ(KindOfDosPath("Nope\\X"), None);
  EXPECT_EQ(KindOfDosPath("Patch\\PROGS.SRC"), Other);
}

// A change made while a directory is held is seen: by the program's own commands, kept in
// step or dropping the listings, and by anyone once the hold ends.
TEST_F(DosPathTest, AHeldDirectorySeesTheChangesMadeMeanwhile) {
  StartTestConsole();
  WriteFile("Patch/progs.dat");
  WriteFile("Patch/pak0.pak");
  for (bool aged : {false, true}) {
    if (aged) AgeDirectory("Patch");
    HeldListing held("Patch");
    RunCommand("del patch\\progs.dat");
    EXPECT_EQ(KindOfDosPath("Patch\\PROGS.DAT"), DosPathKind::None) << aged;
    RunCommand("md patch\\maps");
    EXPECT_EQ(KindOfDosPath("Patch\\MAPS"), DosPathKind::Directory) << aged;
    WriteFile("Patch/progs.dat");
    fs::remove(root_ / "Patch/maps");
  }
  {
    HeldListing held("Patch");
    fs::remove(root_ / "Patch/pak0.pak");
  }
  EXPECT_EQ(KindOfDosPath("Patch\\PAK0.PAK"), DosPathKind::None);
}

}  // namespace
