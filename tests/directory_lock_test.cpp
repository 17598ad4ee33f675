// The lock on the game directory: held against another open of it while it lives, let go
// with it, and a lock that could not be taken says so and why.
#include "platform/files/directory_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "platform/files/beneath.h"
#include "tests/test_support.h"

namespace {

class DirectoryLockTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    ASSERT_TRUE(HoldGameDirectory());
  }

  // Whether another open of the directory may take the lock now (it lets go at once).
  static bool OthersMayLock() {
    FileDescriptor other(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    EXPECT_TRUE(other.Valid());
    if (flock(other.Get(), LOCK_EX | LOCK_NB) == 0) return true;
    EXPECT_EQ(errno, EWOULDBLOCK);
    return false;
  }
};

TEST_F(DirectoryLockTest, HeldWhileItLives) {
  {
    DirectoryLock lock;
    ASSERT_TRUE(lock.Held()) << lock.Failure();
    EXPECT_EQ(lock.Failure(), "");
    EXPECT_FALSE(OthersMayLock());
  }
  EXPECT_TRUE(OthersMayLock());
}

// With no descriptor left to open the directory by, nothing is held and the reason is told.
TEST_F(DirectoryLockTest, ALockNotTakenSaysWhy) {
  rlimit limits{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limits), 0);
  rlimit none = limits;
  none.rlim_cur = static_cast<rlim_t>(FileDescriptor(dup(0)).Get());  // the lowest free one
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
  bool held = true;
  int error = 0;
  std::string failure;
  {
    DirectoryLock lock;
    held = lock.Held();
    error = lock.Error();
    failure = lock.Failure();
  }
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limits), 0);
  EXPECT_FALSE(held);
  EXPECT_EQ(error, EMFILE);
  EXPECT_EQ(failure, "cannot open the current directory to lock it: Too many open files");
  EXPECT_TRUE(OthersMayLock());
}

}  // namespace
