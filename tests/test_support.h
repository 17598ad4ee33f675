// Test fixtures shared by the in-process tests: a fresh temporary directory made current for
// the test (with the helpers of TempTree to lay out files in it), a game directory with the
// program state reset, environment variables put back, and exit codes caught.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "tests/temp_tree.h"

// A fresh temporary tree made the current directory for the test; the directory the test
// started in comes back afterwards.
class TempDirTest : public ::testing::Test, public TempTree {
 protected:
  void SetUp() override;
  void TearDown() override;

 private:
  std::filesystem::path previous_;
};

// An environment variable as the test sets it, put back (or unset again) afterwards.
class ScopedVariable {
 public:
  // Keeps the variable as it is until Set.
  explicit ScopedVariable(const char* name);
  // Sets the variable to the value, or unsets it for null.
  ScopedVariable(const char* name, const char* value);
  ~ScopedVariable();
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

  void Set(const char* value);

 private:
  const char* name_;
  bool had_ = false;
  std::string old_;
};

// A game directory for runs of the whole program: QUAKE.EXE, ID1\PAK1.PAK, and patches made
// by the test. The program state starts fresh and the test console is started. "qova" (the
// program starting itself) runs a stand-in that records its directory and arguments in the
// file "restarts.log" of the test directory.
class GameDirTest : public TempDirTest {
 protected:
  void SetUp() override;

  // Sets PATH for the test; the old value comes back afterwards.
  void SetPath(const std::filesystem::path& directory);

  void MakeGame();
  // A patch holding a PROGS.DAT (and a description when one is given).
  void MakeCompiledPatch(const std::string& name, std::string_view description = {});
  // A patch holding PROGS.SRC and the 31 standard sources, all but the one named.
  void MakeSourcePatch(const std::string& name, std::string_view missing = {});
  // Puts a patch directory into a slot, with a list row of its own and the compile flag, and
  // highlights it.
  void SelectPatch(int slot, const char* dir, int compileFlag = 0);

  // Runs the program with the scripted keys pushed so far; returns its exit code.
  int RunProgram(std::initializer_list<const char*> arguments = {});

  // The lines "restarts.log" holds: one per fresh instance, "<directory> <arguments>".
  std::string Restarts() const;

 private:
  ScopedVariable path_{"PATH"};
};

// A mount made for a test (root only), undone when it goes out of scope: a bind mount of a
// directory, or a small tmpfs when no source is given.
class ScopedMount {
 public:
  explicit ScopedMount(const std::filesystem::path& target,
                       const std::filesystem::path& source = {});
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

// The title sweep on the test clock: 73 steps, five letters each, 5 ms a letter.
constexpr int kSweepMs = 73 * 5 * 5;
