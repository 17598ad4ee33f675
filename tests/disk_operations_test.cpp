// The file-system work behind the built-in commands, where its own guards hold and no check
// before it does.
#include "platform/files/disk_operations.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <set>
#include <string>

#include "tests/test_support.h"

namespace {

using DiskOperationsTest = TempDirTest;

// A name that appears between RENAME's check that it is free and the rename itself is never
// replaced: the rename is called here as it is once the check has passed.
TEST_F(DiskOperationsTest, ARenameNeverReplacesANameThatAppearedAfterTheCheck) {
  WriteFile("old.txt", "renamed");
  WriteFile("theirs.txt", "the user's own");
  EXPECT_FALSE(RenameWithoutReplacing("old.txt", "theirs.txt"));
  EXPECT_EQ(ReadFile("theirs.txt"), "the user's own");
  EXPECT_EQ(ReadFile("old.txt"), "renamed");
  WriteFile("olddir/kept", "x");
  MakeDir("newdir");  // an empty directory, which a plain rename would replace
  EXPECT_FALSE(RenameWithoutReplacing("olddir", "newdir"));
  EXPECT_EQ(Entries("newdir"), (std::set<std::string>{}));
  EXPECT_TRUE(Exists("olddir/kept"));
  EXPECT_TRUE(RenameWithoutReplacing("old.txt", "free.txt"));
  EXPECT_EQ(ReadFile("free.txt"), "renamed");
}

// A second name of the same file is another entry: the rename refuses it, as a rename over it
// would change nothing and still report success, and both names stay.
TEST_F(DiskOperationsTest, ARenameOntoASecondNameOfTheSameFileIsRefused) {
  WriteFile("first.txt", "one file");
  ASSERT_EQ(link((root_ / "first.txt").c_str(), (root_ / "second.txt").c_str()), 0);
  EXPECT_FALSE(RenameWithoutReplacing("first.txt", "second.txt"));
  EXPECT_EQ(Entries("."), (std::set<std::string>{"first.txt", "second.txt"}));
}

}  // namespace
