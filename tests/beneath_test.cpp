// The resolver beneath the game directory against every way out: "..", absolute paths, a link
// at each component, magic links under /proc, and a directory swapped for a link while paths
// are resolved. Each table runs twice: with the kernel's openat2 and with the component walk
// used where the kernel has none.
#include "platform/files/beneath.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/test_support.h"

namespace fs = std::filesystem;

namespace {

class BeneathTest : public TempDirTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    MakeDir("game/a/b/c");
    WriteFile("outside/victim", "keep");
    fs::current_path(root_ / "game");
    ASSERT_TRUE(HoldGameDirectory());
    ForceBeneathFallback(GetParam());
    outsideBefore_ = Snapshot("outside");
  }
  void TearDown() override {
    ForceBeneathFallback(false);
    TempDirTest::TearDown();
  }

 public:
  // A link in the game directory (relative to it) to the target as written.
  void Link(const fs::path& at, const fs::path& target) const {
    fs::create_symlink(target, root_ / "game" / at);
  }
  // Replaces the directory at a path of the game directory with a link to the target.
  void ReplaceWithLink(const fs::path& at, const fs::path& target) const {
    fs::remove_all(root_ / "game" / at);
    Link(at, target);
  }

 protected:
  std::string outsideBefore_;
};

// One operation on a path; true when it did what it was asked.
struct Operation {
  const char* Name;
  std::function<bool(const std::string&)> Run;
  // Removing, renaming or replacing a link in the game directory is the link's own business:
  // only what lies outside must stay as it was.
  bool ActsOnTheEntryItself;
};

const std::vector<Operation>& Operations() {
  static const std::vector<Operation> operations = {
      {"create",
       [](const std::string& path) {
         FileDescriptor file = OpenBeneath(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
         return file.Valid() && write(file.Get(), "lost", 4) == 4;
       },
       false},
      {"write", [](const std::string& path) { return OpenBeneath(path, O_WRONLY).Valid(); }, false},
      {"read", [](const std::string& path) { return OpenBeneath(path, O_RDONLY).Valid(); }, false},
      {"stat",
       [](const std::string& path) {
         struct stat info {};
         return StatBeneath(path, info);
       },
       false},
      {"mkdir", [](const std::string& path) { return MakeDirectoryBeneath(path, 0755); }, false},
      {"cd", [](const std::string& path) { return ChangeDirectoryBeneath(path); }, false},
      {"rename onto",
       [](const std::string& path) {
         FileDescriptor mine = OpenBeneath("mine", O_WRONLY | O_CREAT, 0644);
         return RenameBeneath("mine", path, 0);
       },
       true},
      {"remove", [](const std::string& path) { return RemoveBeneath(path, false); }, true},
      {"rename away", [](const std::string& path) { return RenameBeneath(path, "moved", 0); },
       true},
  };
  return operations;
}

struct Escape {
  const char* Title;
  std::function<void(const BeneathTest&)> Make;
  std::string Path;
};

TEST_P(BeneathTest, NoPathLeadsOutOfTheGameDirectory) {
  const fs::path outside = root_ / "outside";
  const std::vector<Escape> escapes = {
      {"..", [](const BeneathTest&) {}, "../outside/victim"},
      {".. below a directory", [](const BeneathTest&) {}, "a/../../outside/victim"},
      {"deep ..", [](const BeneathTest&) {}, "a/b/c/../../../../outside/victim"},
      {"absolute", [](const BeneathTest&) {}, (outside / "victim").string()},
      {"absolute root", [](const BeneathTest&) {}, "/"},
      {"a link at the first component",
       [](const BeneathTest& t) { t.ReplaceWithLink("a", "../outside"); }, "a/victim"},
      {"a link at the second component",
       [](const BeneathTest& t) { t.ReplaceWithLink("a/b", "../../outside"); }, "a/b/victim"},
      {"a link at the third component",
       [](const BeneathTest& t) { t.ReplaceWithLink("a/b/c", "../../../outside"); },
       "a/b/c/victim"},
      {"an absolute link at the second component",
       [outside](const BeneathTest& t) { t.ReplaceWithLink("a/b", outside); }, "a/b/victim"},
      {"a link at the last component",
       [](const BeneathTest& t) { t.Link("a/b/c/victim", "../../../../outside/victim"); },
       "a/b/c/victim"},
      {"an absolute link at the last component",
       [outside](const BeneathTest& t) { t.Link("victim", outside / "victim"); }, "victim"},
      {"a link inside to a link out",
       [](const BeneathTest& t) {
         t.Link("out", "../outside");
         t.Link("a/hop", "../out");
       },
       "a/hop/victim"},
      {"a link up through /proc",
       [](const BeneathTest& t) { t.Link("up", "../../../../../../../../proc/self/cwd"); },
       "up/victim"},
      {"a magic link",
       [](const BeneathTest& t) {
         static FileDescriptor held;
         held.Reset(open((t.Path("outside")).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
         t.Link("fd", "/proc/self/fd/" + std::to_string(held.Get()));
       },
       "fd/victim"},
  };
  for (const Escape& escape : escapes) {
    for (const Operation& operation : Operations()) {
      SCOPED_TRACE(std::string(escape.Title) + ", " + operation.Name + ": " + escape.Path);
      fs::current_path(root_);
      fs::remove_all(root_ / "game");
      MakeDir("game/a/b/c");
      fs::current_path(root_ / "game");
      ASSERT_TRUE(HoldGameDirectory());
      escape.Make(*this);
      errno = 0;
      bool done = operation.Run(escape.Path);
      if (!operation.ActsOnTheEntryItself) {
        EXPECT_FALSE(done);
        EXPECT_TRUE(errno == EXDEV || errno == ELOOP || errno == EEXIST) << std::strerror(errno);
      }
      EXPECT_EQ(Snapshot("outside"), outsideBefore_);
      EXPECT_EQ(fs::current_path(), root_ / "game");
    }
  }
}

// Links that stay inside are followed, and refused where no link may be on the way.
TEST_P(BeneathTest, LinksThatStayInsideAreFollowedUnlessRefused) {
  WriteFile("game/a/b/file", "inside");
  Link("in", "a/b");
  Link("a/up", "../a/b/file");
  Link("whole", root_ / "game/a/b");
  // The longest target a link may have (PATH_MAX - 1 bytes) is read whole.
  constexpr std::size_t kLongest = PATH_MAX - 1;
  std::string longest;
  while (longest.size() + 9 < kLongest) longest += "./";
  Link("longest", longest + "a/b//file");
  ASSERT_EQ(fs::read_symlink(root_ / "game/longest").string().size(), kLongest);
  struct Case {
    std::string Path;
    bool ThroughALink;
  };
  for (const Case& c : {Case{"a/b/file", false}, Case{"a/../a/./b/file", false},
                        Case{"in/file", true}, Case{"a/up", true}, Case{"whole/file", true},
                        Case{"longest", true}, Case{(root_ / "game/in/file").string(), true}}) {
    SCOPED_TRACE(c.Path);
    FileDescriptor followed = OpenBeneath(c.Path, O_RDONLY);
    ASSERT_TRUE(followed.Valid()) << std::strerror(errno);
    char bytes[6];
    EXPECT_EQ(read(followed.Get(), bytes, sizeof bytes), 6);
    errno = 0;
    FileDescriptor refused = OpenBeneath(c.Path, O_RDONLY, 0, Links::Refuse);
    EXPECT_EQ(refused.Valid(), !c.ThroughALink);
    if (c.ThroughALink) {
      EXPECT_EQ(errno, ELOOP);
    }
  }
}

// An exclusive create never goes through a link at its name, wherever the link points.
TEST_P(BeneathTest, AnExclusiveCreateMeetsTheLinkNotItsTarget) {
  Link("dangling", "a/new");
  Link("out", "../outside/new");
  for (const char* name : {"dangling", "out"}) {
    FileDescriptor file =
        OpenBeneath(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0644, Links::Refuse);
    EXPECT_FALSE(file.Valid()) << name;
  }
  EXPECT_FALSE(Exists("game/a/new"));
  EXPECT_EQ(Snapshot("outside"), outsideBefore_);
}

// A directory reached through a link is left by ".." the way it was reached; a current
// directory changed by other means counts where it really is; one outside resolves nothing.
TEST_P(BeneathTest, TheCurrentDirectoryIsKnownByItsNames) {
  Link("patch", "a/b");
  ASSERT_TRUE(ChangeDirectoryBeneath("patch/c"));
  EXPECT_EQ(fs::current_path(), root_ / "game/a/b/c");
  EXPECT_EQ(CurrentDirectoryBeneath(), (root_ / "game/patch/c").string());
  ASSERT_TRUE(ChangeDirectoryBeneath(".."));
  EXPECT_EQ(CurrentDirectoryBeneath(), (root_ / "game/patch").string());
  EXPECT_FALSE(ChangeDirectoryBeneath("../.."));
  EXPECT_EQ(errno, EXDEV);
  EXPECT_TRUE(OpenBeneath("../x", O_WRONLY | O_CREAT, 0644).Valid());
  EXPECT_TRUE(Exists("game/x"));

  fs::current_path(root_ / "game/a");
  EXPECT_EQ(CurrentDirectoryBeneath(), (root_ / "game/a").string());
  EXPECT_TRUE(MakeDirectoryBeneath("../made", 0755));
  EXPECT_TRUE(Exists("game/made"));

  fs::current_path(root_ / "outside");
  EXPECT_EQ(CurrentDirectoryBeneath(), "");
  EXPECT_FALSE(OpenBeneath("new", O_WRONLY | O_CREAT, 0644).Valid());
  EXPECT_EQ(errno, EXDEV);
  EXPECT_EQ(Snapshot("outside"), outsideBefore_);
}

// Under /proc/self every entry of fd/ and cwd is a magic link: none is ever followed, even
// with /proc/self itself held as the directory.
TEST_P(BeneathTest, MagicLinksUnderProcAreNeverFollowed) {
  FileDescriptor outside(open(Path("outside").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(HoldGameDirectory("/proc/self"));
  const std::string& self = GameDirectoryPath();
  for (const std::string& below : {"fd/" + std::to_string(outside.Get()) + "/victim",
                                   std::string("cwd"), std::string("root/tmp")}) {
    SCOPED_TRACE(below);
    EXPECT_FALSE(OpenBeneath(self + "/" + below, O_RDONLY).Valid());
    EXPECT_TRUE(errno == EXDEV || errno == ELOOP) << std::strerror(errno);
  }
  ASSERT_TRUE(HoldGameDirectory());
}

// A second thread swaps a directory of the path for a link out, over and over, while paths
// through it are opened for writing and made: nothing outside is ever reached.
TEST_P(BeneathTest, ADirectorySwappedForALinkMidWayNeverLeadsOut) {
  MakeDir("game/swap");
  Link("link", "../outside");
  const fs::path game = root_ / "game";
  std::atomic<bool> done{false};
  std::thread swapper([&] {
    for (int i = 0; i < 20000; ++i)
      renameat2(AT_FDCWD, (game / "swap").c_str(), AT_FDCWD, (game / "link").c_str(),
                RENAME_EXCHANGE);
    done = true;
  });
  int reached = 0;
  while (!done) {
    FileDescriptor file = OpenBeneath("swap/victim", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (file.Valid()) {
      struct stat info {};
      ASSERT_EQ(fstat(file.Get(), &info), 0);
      ++reached;
    }
    MakeDirectoryBeneath("swap/made", 0755);
    RemoveBeneath("swap/made", true);
    RemoveBeneath("swap/victim", false);
  }
  swapper.join();
  EXPECT_EQ(Snapshot("outside"), outsideBefore_);
  EXPECT_GT(reached, 0);  // the race was run: some opens met the real directory
}

INSTANTIATE_TEST_SUITE_P(KernelAndWalk, BeneathTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& run) {
                           return run.param ? "ComponentWalk" : "Openat2";
                         });

}  // namespace
