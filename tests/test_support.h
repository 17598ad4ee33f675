// Test fixtures shared by the in-process tests: a fresh temporary directory made current for
// the test, with helpers to lay out files in it.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

// Creates a temporary directory, makes it the current directory, and removes it afterwards.
class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes a file (creating its directories) with exactly these bytes.
  void WriteFile(const std::filesystem::path& relative, std::string_view bytes = {});
  // Reads a whole file's bytes.
  std::string ReadFile(const std::filesystem::path& relative) const;
  void MakeDir(const std::filesystem::path& relative);
  bool Exists(const std::filesystem::path& relative) const;
  // Every entry below a directory with its type, permission bits, size and contents (a link's
  // target), one line each in name order: equal snapshots mean nothing there changed.
  std::string Snapshot(const std::filesystem::path& relative) const;

  std::filesystem::path root_;

 private:
  std::filesystem::path previous_;
};

// A game directory for runs of the whole program: QUAKE.EXE, ID1\PAK1.PAK, and patches made
// by the test. "qova" (the program starting itself) runs a stand-in that records its
// directory and arguments in the file "restarts.log" of the test directory.
class GameDirTest : public TempDirTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Sets PATH for the test; the old value comes back afterwards.
  void SetPath(const std::filesystem::path& directory);

  void MakeGame();
  // A patch holding a PROGS.DAT (and a description when one is given).
  void MakeCompiledPatch(const std::string& name, std::string_view description = {});
  // A patch holding PROGS.SRC and the 31 standard sources, all but the one named.
  void MakeSourcePatch(const std::string& name, std::string_view missing = {});
  // An executable /bin/sh script.
  void WriteScript(const std::filesystem::path& relative, std::string_view body);

  // Runs the program with the scripted keys pushed so far; returns its exit code.
  int RunProgram(std::initializer_list<const char*> arguments = {});

  // The lines "restarts.log" holds: one per fresh instance, "<directory> <arguments>".
  std::string Restarts() const;

 private:
  std::string savedPath_;
};

// A mount made for a test (root only), undone when it goes out of scope: a bind mount of a
// directory, or a small tmpfs when no source is given.
class ScopedMount {
 public:
  explicit ScopedMount(const std::filesystem::path& target, const std::filesystem::path& source = {});
  ~ScopedMount();
  ScopedMount(const ScopedMount&) = delete;
  ScopedMount& operator=(const ScopedMount&) = delete;
  // False when this process may not mount (the test then skips).
  bool Mounted() const { return mounted_; }

 private:
  std::filesystem::path target_;
  bool mounted_ = false;
};

// Runs a procedure that may end the program; returns the exit code, or -2 when it returned.
int ExitCodeOf(const std::function<void()>& procedure);
constexpr int kReturned = -2;

// The same while no file may grow, so every write fails as on a full disk (also for root).
int ExitCodeWithoutRoomToWrite(const std::function<void()>& procedure);
