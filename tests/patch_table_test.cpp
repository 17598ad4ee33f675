// Patch discovery on real game directories.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <strings.h>
#include <sys/fanotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "catalogue/delete_rename.h"
#include "catalogue/patch_table.h"
#include "catalogue/qc_source_check.h"
#include "frame/program_state.h"
#include "platform/console/console.h"
#include "platform/dos/command_interpreter.h"
#include "tests/console_test_host.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;

// Runs an action at the first read of a file of the given name (any case) in a directory,
// before that read goes on: a fanotify permission event holds the reader until it is answered,
// so the moment between a check and an act happens when the test wants it. Needs the right to
// watch the file system (CAP_SYS_ADMIN); Listening() says whether it got it.
class AtFirstRead {
 public:
  AtFirstRead(const fs::path& directory, std::string name, std::function<void(const fs::path&)> act)
      : name_(std::move(name)), act_(std::move(act)) {
    watch_ = fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_CLOEXEC);
    if (watch_ < 0 || pipe2(stop_.data(), O_CLOEXEC) != 0 ||
        fanotify_mark(watch_, FAN_MARK_ADD, FAN_ACCESS_PERM | FAN_EVENT_ON_CHILD, AT_FDCWD,
                      directory.c_str()) != 0)
      return;
    listening_ = true;
    thread_ = std::thread([this] { Answer(); });
  }
  ~AtFirstRead() {
    if (thread_.joinable()) {
      char stop = 0;
      EXPECT_EQ(write(stop_[1], &stop, 1), 1);
      thread_.join();
    }
    for (int descriptor : {watch_, stop_[0], stop_[1]})
      if (descriptor >= 0) close(descriptor);
  }
  AtFirstRead(const AtFirstRead&) = delete;
  AtFirstRead& operator=(const AtFirstRead&) = delete;

  bool Listening() const { return listening_; }
  bool Acted() const { return acted_; }

 private:
  // Lets every read go on, the first one of the named file after the action, until stopped.
  void Answer() {
    std::array<pollfd, 2> ready{pollfd{watch_, POLLIN, 0}, pollfd{stop_[0], POLLIN, 0}};
    while (poll(ready.data(), ready.size(), -1) > 0 && (ready[1].revents & POLLIN) == 0) {
      alignas(fanotify_event_metadata) std::array<char, 4096> events{};
      ssize_t got = read(watch_, events.data(), events.size());
      auto* event = reinterpret_cast<fanotify_event_metadata*>(events.data());
      for (; got > 0 && FAN_EVENT_OK(event, got); event = FAN_EVENT_NEXT(event, got)) {
        if (event->fd < 0) continue;
        fs::path path = fs::read_symlink("/proc/self/fd/" + std::to_string(event->fd));
        if (!acted_ && strcasecmp(path.filename().c_str(), name_.c_str()) == 0) {
          act_(path);
          acted_ = true;
        }
        fanotify_response allow{event->fd, FAN_ALLOW};
        EXPECT_EQ(write(watch_, &allow, sizeof allow), static_cast<ssize_t>(sizeof allow));
        close(event->fd);
      }
    }
  }

  std::string name_;
  std::function<void(const fs::path&)> act_;
  int watch_ = -1;
  std::array<int, 2> stop_{-1, -1};
  bool listening_ = false;
  std::atomic<bool> acted_ = false;
  std::thread thread_;
};

class ScanTest : public GameDirTest {
 protected:
  void SetUp() override {
    GameDirTest::SetUp();
    MoveCursor(1, 8);  // where the main-screen build leaves the cursor
  }

  // The eight DirNames, "-" for an empty slot.
  static std::string Slots() {
    std::string slots;
    for (int k = 1; k <= kPatchSlots; ++k) {
      if (k > 1) slots += ' ';
      slots += State.PatchTable[k].DirName.Empty()
                   ? "-"
                   : std::string(State.PatchTable[k].DirName.View());
    }
    return slots;
  }
};

TEST_F(ScanTest, SlotsFollowTheListingOrder) {
  MakeDir("game/ID1");
  MakeDir("game/a");  // no patch: its slot stays empty
  MakeCompiledPatch("B");
  WriteFile("game/pakonly/PAK0.PAK", "PACK");
  WriteFile("game/Both/progs.dat", "x");
  WriteFile("game/Both/pak0.pak", "x");
  EXPECT_EQ(ExitCodeOf(ScanPatches), kReturned);
  EXPECT_EQ(Slots(), "- B Both - pakonly - - -");
  EXPECT_FALSE(Exists("game/temp.txt"));
  EXPECT_FALSE(Exists("game/TEMP.TXT"));
  EXPECT_EQ(RowTextTrimmed(9), "");  // a scan that succeeds writes nothing
}

TEST_F(ScanTest, OnlyTheFirstEightListedDirectoriesCount) {
  for (char c = 'a'; c <= 'i'; ++c) MakeDir(std::string("game/") + c);  // nine non-patches
  MakeCompiledPatch("j");                                               // the tenth
  EXPECT_EQ(ExitCodeOf(ScanPatches), 1);
  EXPECT_EQ(RowTextTrimmed(9), "  ERROR(2)! No Quake C patches found.");
  EXPECT_EQ(Screen.CursorRow, 10);                                   // no further empty line
  EXPECT_FALSE(Exists("game/temp.txt") || Exists("game/TEMP.TXT"));  // ours, not left behind
}

TEST_F(ScanTest, AnEmptyListingStopsWithAnExtraEmptyLine) {
  EXPECT_EQ(ExitCodeOf(ScanPatches), 1);
  EXPECT_EQ(RowTextTrimmed(9), "  ERROR(2)! No Quake C patches found.");
  EXPECT_EQ(Screen.CursorRow, 11);
}

// A name the 8-character cut would change never becomes a patch: the cut name could be
// another directory (mypatch1.bak would act on mypatch1), so its slot stays empty.
TEST_F(ScanTest, NamesLongerThanEightCharactersAreNeverPatches) {
  MakeCompiledPatch("EIGHTCHR");
  MakeCompiledPatch("a.b");
  MakeCompiledPatch("mypatch1");
  MakeCompiledPatch("mypatch1.bak");
  MakeCompiledPatch(std::string(255, 'x'));
  MakeSourcePatch("sources.new", "defs.qc");  // an incomplete set is not even checked
  EXPECT_EQ(ExitCodeOf(ScanPatches), kReturned);
  // Listed: a.b, EIGHTCHR, mypatch1, mypatch1.bak, sources.new, xxx...
  EXPECT_EQ(Slots(), "a.b EIGHTCHR mypatch1 - - - - -");
  for (int k = 4; k <= 6; ++k) EXPECT_EQ(State.PatchTable[k].CompileFlag, 0) << k;
  // Delete and Rename on the row of mypatch1.bak touch neither directory.
  State.SelectedSlot = 4;
  PushKey('y');
  DeletePatch();
  PushText("renamed");
  PushKey(13);
  RenamePatch();
  EXPECT_TRUE(Exists("game/mypatch1/PROGS.DAT"));
  EXPECT_TRUE(Exists("game/mypatch1.bak/PROGS.DAT"));
  EXPECT_FALSE(Exists("game/renamed"));
}

// Whatever stands at temp.txt before a scan (in any case: the user's notes, a link, a second
// name of a file elsewhere, a directory, a pipe) is the user's: the scan lists the patches
// all the same, writes nothing through it and removes nothing.
TEST_F(ScanTest, ATempTxtTheScanDidNotMakeIsLeftAsItIs) {
  MakeCompiledPatch("CTF");
  struct Case {
    const char* Title;
    std::function<void()> Make;
    bool Plain = false;  // a plain file, which a redirection of the user's own may write
  };
  const fs::path temp = root_ / "game/temp.txt";
  for (const Case& c :
       {Case{"the user's notes", [&] { WriteFile("game/temp.txt", "my notes\r\n"); }, true},
        {"notes in capitals", [&] { WriteFile("game/TEMP.TXT", "MY NOTES\r\n"); }, true},
        {"a link to a file outside", [&] { fs::create_symlink("../sib/victim", temp); }},
        {"a link in capitals",
         [&] { fs::create_symlink("../sib/victim", root_ / "game/TEMP.TXT"); }},
        {"a link to a directory", [&] { fs::create_directory_symlink("../sib", temp); }},
        {"a dangling link", [&] { fs::create_symlink("../sib/new", temp); }},
        {"a second name", [&] { fs::create_hard_link(root_ / "sib/victim", temp); }},
        {"a directory", [&] { fs::create_directory(temp); }},
        {"a pipe", [&] { mkfifo(temp.c_str(), 0644); }}}) {
    fs::remove_all(root_ / "sib");
    WriteFile("sib/victim", "the user's own");
    c.Make();
    std::string sibling = Snapshot("sib"), game = Snapshot("game");
    for (auto scan : {ScanPatches, ScanPatchesQuick}) {
      StartTestConsole();
      MoveCursor(1, 8);
      State = ProgramState{};
      EXPECT_EQ(ExitCodeOf(scan), kReturned) << c.Title;
      EXPECT_EQ(State.PatchTable[1].DirName, "CTF") << c.Title;
      EXPECT_EQ(RowTextTrimmed(9), "") << c.Title;
      EXPECT_EQ(Snapshot("sib"), sibling) << c.Title;
      EXPECT_EQ(Snapshot("game"), game) << c.Title;
    }
    // The interpreter's redirection refuses all but a plain file as well.
    if (!c.Plain) RunCommand("DIR /AD /B >TEMP.TXT");
    EXPECT_EQ(Snapshot("sib"), sibling) << c.Title;
    EXPECT_EQ(Snapshot("game"), game) << c.Title;
    fs::remove_all(temp);
    fs::remove(root_ / "game/TEMP.TXT");
  }
}

// A file of the user's put at temp.txt while the scan reads its listing (at the listing's first
// read) is never deleted with the listing: the scan removes only the file it read.
TEST_F(ScanTest, AFileThatTookTheListingsPlaceIsKept) {
  MakeCompiledPatch("ctf");
  fs::path taken;  // the listing's name, in the case the listing command wrote it
  AtFirstRead replace(root_ / "game", "temp.txt", [&](const fs::path& listing) {
    WriteFile("game/mine", "the user's own");
    fs::rename(root_ / "game/mine", listing);
    taken = listing.filename();
  });
  if (!replace.Listening()) GTEST_SKIP() << "watching reads (fanotify) needs CAP_SYS_ADMIN";
  EXPECT_EQ(ExitCodeOf(ScanPatches), kReturned);
  EXPECT_TRUE(replace.Acted());
  EXPECT_EQ(Slots(), "ctf - - - - - - -");
  EXPECT_EQ(ReadFile("game" / taken), "the user's own");
}

TEST_F(ScanTest, WhatDoesNotCountAsAPatch) {
  MakeDir("game/subdir/PROGS.DAT");  // a directory of that name
  MakeDir("game/onpath");            // PROGS.DAT only along PATH
  WriteFile("elsewhere/onpath/PROGS.DAT", "x");
  SetPath(root_ / "elsewhere");
  MakeCompiledPatch("id1");  // ID1 in any case is never a patch
  MakeCompiledPatch("real");
  EXPECT_EQ(ExitCodeOf(ScanPatches), kReturned);
  EXPECT_EQ(Slots(), "- - real - - - - -");
}

TEST_F(ScanTest, SourcePatchesInTheFullAndTheQuickScan) {
  MakeSourcePatch("src");
  MakeCompiledPatch("zcomp");
  EXPECT_EQ(ExitCodeOf(ScanPatches), kReturned);
  EXPECT_EQ(Slots(), "src zcomp - - - - - -");
  EXPECT_EQ(State.PatchTable[1].CompileFlag, 1);
  EXPECT_EQ(State.PatchTable[2].CompileFlag, 0);

  // A quick scan lists the source patch only while it holds the directory the flag is for.
  EXPECT_EQ(ExitCodeOf(ScanPatchesQuick), kReturned);
  EXPECT_EQ(Slots(), "- zcomp - - - - - -");
  EXPECT_EQ(State.PatchTable[1].CompileFlag, 0);
  State = ProgramState{};
  EXPECT_EQ(ExitCodeOf(ScanPatchesQuick), kReturned);
  EXPECT_EQ(State.PatchTable[1].CompileFlag, 0);  // a quick scan sets no flag
}

TEST_F(ScanTest, AFlagFollowsItsDirectoryOnly) {
  MakeSourcePatch("src");
  WriteFile("game/src/PROGS.DAT", "x");  // listed by the quick scan too
  EXPECT_EQ(ExitCodeOf(ScanPatches), kReturned);
  ASSERT_EQ(State.PatchTable[1].CompileFlag, 1);
  EXPECT_EQ(ExitCodeOf(ScanPatchesQuick), kReturned);
  EXPECT_EQ(State.PatchTable[1].CompileFlag, 1);  // still the same directory

  // Another directory under the same name in the same slot loses the flag.
  std::filesystem::rename(root_ / "game/src", root_ / "old");
  MakeCompiledPatch("src");
  EXPECT_EQ(ExitCodeOf(ScanPatchesQuick), kReturned);
  EXPECT_EQ(State.PatchTable[1].DirName, "src");
  EXPECT_EQ(State.PatchTable[1].CompileFlag, 0);
}

TEST_F(ScanTest, ARescanAfterARemovalEmptiesTheSlotsPastTheListing) {
  MakeCompiledPatch("a");
  MakeCompiledPatch("b");
  MakeCompiledPatch("c");
  EXPECT_EQ(ExitCodeOf(ScanPatches), kReturned);
  EXPECT_EQ(Slots(), "a b c - - - - -");
  std::filesystem::remove_all(root_ / "game/b");
  EXPECT_EQ(ExitCodeOf(ScanPatches), kReturned);
  EXPECT_EQ(Slots(), "a c - - - - - -");
}

TEST_F(ScanTest, MixedCaseNamesAreFound) {
  WriteFile("game/Mixed/Progs.Dat", "x");
  WriteFile("game/paks/pak0.PAK", "x");
  EXPECT_EQ(ExitCodeOf(ScanPatches), kReturned);
  EXPECT_EQ(Slots(), "Mixed paks - - - - - -");
}

TEST_F(ScanTest, AnIncompleteSourceSetStopsTheFullScanOnly) {
  MakeSourcePatch("broken", "fight.qc");
  WriteFile("game/broken/PROGS.DAT", "x");
  EXPECT_EQ(ExitCodeOf(ScanPatchesQuick), kReturned);
  EXPECT_EQ(Slots(), "broken - - - - - - -");
  EXPECT_EQ(ExitCodeOf(ScanPatches), 1);
  EXPECT_EQ(RowTextTrimmed(10), " A directory containing QC files was found.");
  EXPECT_EQ(RowTextTrimmed(12), " ERROR(4)!, fight.qc not found.");
  EXPECT_EQ(RowTextTrimmed(14), " This is a required file for the compilation of QC files.");
  EXPECT_EQ(RowTextTrimmed(16), " Use the /o parameter to skip detection of QC files.");
}

}  // namespace
