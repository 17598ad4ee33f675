// The archive reader: every format it reads and the loading of libarchive, through the built
// program; in-process, one descriptor read by every pass, zips read by their central directory
// alone, and the bounds on every entry's data: the data it skips counts against the limit and
// the stop signal is asked between blocks inside one entry.
#include "platform/archive/archive_reader.h"

#include <archive.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/command_line_fixture.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;

// ---- In-process ---------------------------------------------------------------------------

class ArchiveReaderTest : public TempDirTest {
 protected:
  // Every entry's name and type, read from the descriptor's start; "damaged: ..." when it
  // cannot be read to its end.
  static std::vector<std::string> Entries(const FileDescriptor& file) {
    ArchiveReader reader;
    std::vector<std::string> names;
    if (!OpenArchive(reader, file)) return {"unreadable: " + reader.Error};
    ArchiveEntryInfo info;
    for (ArchiveStep step; (step = NextArchiveEntry(reader, info)) != ArchiveStep::End;) {
      if (step == ArchiveStep::Failed) return {"damaged: " + reader.Error};
      names.push_back(info.Name + (info.Type == ArchiveEntryType::Symlink ? " (link)" : ""));
    }
    return names;
  }

  FileDescriptor Open(const std::string& archive) {
    std::string error;
    FileDescriptor file = OpenArchiveFile(Path(archive).string(), error);
    EXPECT_TRUE(file.Valid()) << error;
    return file;
  }
};

// A file put in the archive's place between two passes is never read: both read the one
// descriptor, each from its start.
TEST_F(ArchiveReaderTest, EveryPassReadsTheOneDescriptorFromItsStart) {
  WriteTestArchive(Path("mod.zip"), "zip", "", {{'f', "mod/progs.dat", "p"}});
  WriteTestArchive(Path("other.zip"), "zip", "", {{'f', "other/pak0.pak", "x"}});
  FileDescriptor file = Open("mod.zip");
  EXPECT_EQ(Entries(file), std::vector<std::string>{"mod/progs.dat"});
  fs::rename(Path("other.zip"), Path("mod.zip"));
  EXPECT_EQ(Entries(file), std::vector<std::string>{"mod/progs.dat"});
}

// Only a regular file is an archive: a FIFO is refused without waiting for a writer, a device
// as well; a regular file is opened wherever it lies.
TEST_F(ArchiveReaderTest, OnlyARegularFileIsOpened) {
  ASSERT_EQ(mkfifo(Path("pipe.zip").c_str(), 0600), 0);
  for (const std::string& path : {Path("pipe.zip").string(), std::string("/dev/zero")}) {
    std::string error;
    EXPECT_FALSE(OpenArchiveFile(path, error).Valid()) << path;
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
  }
  std::string error;
  EXPECT_FALSE(OpenArchiveFile(Path("none.zip").string(), error).Valid());
  EXPECT_EQ(error, "cannot be read: No such file or directory");
  // An archive may lie anywhere: it is only read. Here the path leads out of the game
  // directory (the current one) and back in.
  WriteTestArchive(Path("mod.zip"), "zip", "", {{'f', "mod/progs.dat", "p"}});
  EXPECT_TRUE(OpenArchiveFile("../" + Root().filename().string() + "/mod.zip", error).Valid())
      << error;
}

// A zip is read by its central directory, where its links are told: one whose central
// directory is cut short is damaged, not read by its local headers as a stream would.
TEST_F(ArchiveReaderTest, AZipWithoutItsWholeCentralDirectoryIsDamaged) {
  WriteTestArchive(Path("links.zip"), "zip", "",
                   {{'f', "mod/progs.dat", "p"}, {'l', "mod/maps", "/etc"}});
  EXPECT_EQ(Entries(Open("links.zip")),
            (std::vector<std::string>{"mod/progs.dat", "mod/maps (link)"}));
  for (std::uintmax_t cut : {22, 60}) {
    fs::copy_file(Path("links.zip"), Path("cut.zip"), fs::copy_options::overwrite_existing);
    fs::resize_file(Path("cut.zip"), fs::file_size(Path("cut.zip")) - cut);
    ArchiveReader reader;
    FileDescriptor file = Open("cut.zip");
    EXPECT_FALSE(OpenArchive(reader, file)) << cut;
    EXPECT_EQ(reader.Failure, ArchiveFailure::Damaged) << cut;
    EXPECT_NE(reader.Error.find("central directory is missing or cut short"), std::string::npos)
        << reader.Error;
  }
}

// The data of a directory entry (here GNU dumpdirs) is skipped, and counted: the limit holds
// for the sizes declared and for the data skipped, over all entries together.
TEST_F(ArchiveReaderTest, SkippedDataCountsAgainstTheLimit) {
  struct Case {
    std::vector<std::uint64_t> Sizes;
    std::uint64_t MaxBytes;
    std::size_t EntriesRead;  // before the step that fails, or all of them
    bool Refused;
  };
  constexpr std::uint64_t kMiB = 1 << 20;
  const Case cases[] = {
      {{64 * kMiB}, 16 * kMiB, 0, true},
      {{40 * kMiB, 40 * kMiB}, 64 * kMiB, 1, true},
      {{40 * kMiB, 40 * kMiB}, 100 * kMiB, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.MaxBytes);
    WriteDumpdirArchive(Path("dump.tar.gz"), c.Sizes, Path("dump"));
    ArchiveReader reader;
    reader.MaxBytes = c.MaxBytes;
    FileDescriptor file = Open("dump.tar.gz");
    ASSERT_TRUE(OpenArchive(reader, file)) << reader.Error;
    ArchiveEntryInfo info;
    std::size_t read = 0;
    ArchiveStep step;
    while ((step = NextArchiveEntry(reader, info)) == ArchiveStep::Entry) {
      EXPECT_EQ(info.Type, ArchiveEntryType::Directory);
      ++read;
    }
    EXPECT_EQ(read, c.EntriesRead) << reader.Error;
    EXPECT_EQ(step, c.Refused ? ArchiveStep::Failed : ArchiveStep::End);
    if (c.Refused) {
      EXPECT_EQ(reader.Failure, ArchiveFailure::DeclaredOverLimit);
    } else {
      EXPECT_EQ(reader.DataBytes, 80 * kMiB);
    }
    EXPECT_LE(reader.DataBytes, c.MaxBytes);
  }
}

int Asked = 0;
// Asks to stop (SIGINT) the third time it is asked.
int StopAtTheThirdAsk() { return ++Asked >= 3 ? SIGINT : 0; }

// An ending signal acts inside a single large entry: the skipping of its data stops at the
// next block, long before its end.
TEST_F(ArchiveReaderTest, TheStopSignalIsAskedBetweenBlocksOfOneEntry) {
  constexpr std::uint64_t kSize = std::uint64_t{64} << 20;
  WriteDumpdirArchive(Path("dump.tar.gz"), {kSize}, Path("dump"));
  ArchiveReader reader;
  reader.StopSignal = StopAtTheThirdAsk;
  Asked = 0;
  FileDescriptor file = Open("dump.tar.gz");
  ASSERT_TRUE(OpenArchive(reader, file)) << reader.Error;
  ArchiveEntryInfo info;
  ASSERT_EQ(NextArchiveEntry(reader, info), ArchiveStep::Entry);
  EXPECT_EQ(NextArchiveEntry(reader, info), ArchiveStep::Failed);
  EXPECT_EQ(reader.Failure, ArchiveFailure::Stopped);
  EXPECT_EQ(Asked, 3);
  EXPECT_LT(reader.DataBytes, kSize / 16);
}

// ---- Through the built program ---------------------------------------------------------------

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
  std::string pak(100000, 'p');
  Source("formats",
         {{"mod/pak0.pak", pak}, {"mod/maps/e1m1.bsp", "map"}, {"mod/readme.txt", "hi"}});
  for (const Case& c : cases) {
    Pack("formats", c.Archive, c.Command);
    std::string name = "m";  // appended, not "m" + ...: GCC 12 -O3 warns falsely (-Wrestrict)
    name += std::to_string(&c - cases);
    QovaRun run = Install(c.Archive, {"--as", name});
    ASSERT_EQ(run.Status, 0) << c.Archive << ": " << run.Err;
    EXPECT_EQ(run.Err, "") << c.Archive;
    EXPECT_NE(run.Out.find("installed " + name + ": pak, 3 files, 100005 bytes"), std::string::npos)
        << run.Out;
    EXPECT_EQ(ReadFile("game/" + name + "/pak0.pak"), pak) << c.Archive;
    EXPECT_EQ(ReadFile("game/" + name + "/maps/e1m1.bsp"), "map") << c.Archive;
    EXPECT_TRUE(LeftOvers(*this, "game").empty());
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
