// The private unpacking directory: the leftovers of killed installs, which the next install
// removes, and the paths made inside it, which pass through no link, planted or not, with the
// kernel's openat2 and with the walk used where the kernel has none.
#include "platform/archive/unpack_directory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/files/beneath.h"
#include "tests/command_line_fixture.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;

class UnpackDirectoryTest : public TempDirTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    ForceBeneathFallback(GetParam());
  }
  void TearDown() override {
    ForceBeneathFallback(false);
    TempDirTest::TearDown();
  }
};

// A link planted in the private directory while an unpack writes into it (here before the
// next entry is made), even one that stays inside, is never followed: the entry beneath it
// fails and nothing reaches the link's target.
TEST_P(UnpackDirectoryTest, APlantedLinkIsNeverFollowed) {
  UnpackDirectory directory;
  ASSERT_TRUE(MakeUnpackDirectory(directory, "~unpack-")) << std::strerror(errno);
  ASSERT_TRUE(MakeDirectoryInside(directory, "inside"));
  fs::create_symlink("inside", Path(directory.Name + "/maps"));
  EXPECT_FALSE(CreateFileInside(directory, "maps/x.bsp").Valid());
  EXPECT_EQ(errno, ELOOP);
  EXPECT_FALSE(MakeDirectoryInside(directory, "maps/deep"));
  EXPECT_EQ(errno, ELOOP);
  EXPECT_FALSE(OpenDirectoryInside(directory, "maps").Valid());
  EXPECT_FALSE(CreateFileInside(directory, "maps").Valid());
  EXPECT_TRUE(Entries(directory.Name + "/inside").empty());
  // Paths without a link are made as asked.
  ASSERT_TRUE(MakeDirectoryInside(directory, "inside/deep"));
  FileDescriptor made = CreateFileInside(directory, "inside/deep/x.bsp");
  EXPECT_TRUE(made.Valid());
  EXPECT_TRUE(Exists(directory.Name + "/inside/deep/x.bsp"));
}

// The move into place never replaces what stands under the name, not even an empty directory,
// which a plain rename would take the place of.
TEST_P(UnpackDirectoryTest, TheMoveIntoPlaceReplacesNothing) {
  UnpackDirectory directory;
  ASSERT_TRUE(MakeUnpackDirectory(directory, "~unpack-")) << std::strerror(errno);
  ASSERT_TRUE(CreateFileInside(directory, "progs.dat").Valid());
  MakeDir("mod");
  EXPECT_FALSE(MoveUnpackDirectory(directory, "mod"));
  EXPECT_TRUE(Entries("mod").empty());
  EXPECT_TRUE(Exists(directory.Name + "/progs.dat"));
}

INSTANTIATE_TEST_SUITE_P(KernelAndWalk, UnpackDirectoryTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& run) {
                           return run.param ? "ComponentWalk" : "Openat2";
                         });

// ---- Through the built program ---------------------------------------------------------------

// The private directory of an install killed with SIGKILL stays: the listing names it for
// what it is, and the next install removes it, but never one a running install holds, nor
// anything else.
TEST_F(CommandLineTest, LeftoversOfKilledInstallsAreListedAndRemovedByTheNext) {
  WriteFile("game/~qova-install-dead01/pak0.pak", "half of it");
  MakeDir("game/~qova-install-live01");
  MakeDir("game/~qova-install-mine");
  WriteFile("game/~qova-install-file01", "a file");
  // A running install holds its directory's lock: the test holds it here.
  int live = open(Path("game/~qova-install-live01").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(live, 0);
  ASSERT_EQ(flock(live, LOCK_EX), 0);
  // A running update's directory is listed the same way, and left to it.
  MakeDir("game/~qova-update-live02");
  int update = open(Path("game/~qova-update-live02").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(update, 0);
  ASSERT_EQ(flock(update, LOCK_EX), 0);
  QovaRun list = Qova({"--list"});
  EXPECT_EQ(list.Out,
            "1\tID1\tid1\t\n"
            "2\t~qova-install-dead01\tinstall-leftover\t\n"
            "3\t~qova-install-live01\tinstall-leftover\t\n"
            "4\t~qova-install-mine\tname-too-long\t\n"
            "5\t~qova-update-live02\tinstall-leftover\t\n");
  Source("next", {{"next/progs.dat", "p"}});
  Pack("next", "next.zip", "zip -q -r \"$A\" next");
  QovaRun run = Install("next.zip");
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_FALSE(Exists("game/~qova-install-dead01"));
  EXPECT_TRUE(Exists("game/~qova-install-live01"));
  EXPECT_TRUE(Exists("game/~qova-install-mine"));
  EXPECT_EQ(ReadFile("game/~qova-install-file01"), "a file");
  EXPECT_TRUE(Exists("game/~qova-update-live02"));
  close(live);
  close(update);
}

}  // namespace
