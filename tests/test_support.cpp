/*
 * Sets up and puts back the process-wide state that in-process tests change: current directory,
 * environment, mounts, file size limit and program state. GameDirTest first runs TempDirTest's
 * set-up, since its files are laid out in that tree, and the base's tear-down also undoes its move
 * into "game". The scoped classes record what they change and undo it in their destructors. The
 * exit code functions turn a ProgramEnd exception into a number a test can compare.
 */
#include "tests/test_support.h"

#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <vector>

#include "app/program_entry.h"
#include "catalogue/qc_source_check.h"
#include "frame/program_state.h"
#include "platform/dos/command_interpreter.h"
#include "platform/files/beneath.h"
#include "platform/process/program_end.h"
#include "tests/console_test_host.h"

namespace fs = std::filesystem;

void TempDirTest::SetUp() {
  previous_ = fs::current_path();
  fs::current_path(root_);
  HoldGameDirectory();  // the tree is the directory the file operations stay beneath
}

void TempDirTest::TearDown() { fs::current_path(previous_); }

ScopedVariable::ScopedVariable(const char* name) : name_(name) {
  const char* old = std::getenv(name);
  // Unset and empty are kept apart, so the destructor can restore either. The value is copied
  // because a later setenv may invalidate getenv's pointer.
  had_ = old != nullptr;
  if (had_) old_ = old;
}

ScopedVariable::ScopedVariable(const char* name, const char* value) : ScopedVariable(name) {
  Set(value);
}

ScopedVariable::~ScopedVariable() {
  if (had_)
    setenv(name_, old_.c_str(), 1);
  else
    unsetenv(name_);
}

void ScopedVariable::Set(const char* value) {
  if (value != nullptr)
    setenv(name_, value, 1);
  else
    unsetenv(name_);
}

ScopedMount::ScopedMount(const fs::path& target, const fs::path& source) : target_(target) {
  if (geteuid() != 0) return;
  mounted_ = source.empty() ? mount("qova-test", target.c_str(), "tmpfs", 0, "size=256k") == 0
                            : mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) == 0;
}

ScopedMount::~ScopedMount() {
  // A lazy unmount succeeds even while something under the mount is still in use.
  if (mounted_) umount2(target_.c_str(), MNT_DETACH);
}

void GameDirTest::SetUp() {
  TempDirTest::SetUp();
  State = ProgramState{};
  StartTestConsole();
  WriteScript("bin/qova-restart",
              "echo \"$(pwd) $*\" >> '" + (root_ / "restarts.log").string() + "'\n");
  // Static, so the pointer handed to SetSelfCommand stays valid after SetUp returns; the next
  // test's set-up assigns it anew.
  static std::string restart;
  restart = (root_ / "bin/qova-restart").string();
  SetSelfCommand(restart.c_str(), false);
  MakeDir("game");
  fs::current_path(root_ / "game");
  SetGameDirectory(nullptr);
}

void GameDirTest::SetPath(const fs::path& directory) { path_.Set(directory.c_str()); }

void GameDirTest::MakeGame() {
  WriteScript("game/QUAKE.EXE", "echo game \"$@\" > game.log\n");
  WriteFile("game/ID1/PAK1.PAK", "PACK");
}

void GameDirTest::MakeCompiledPatch(const std::string& name, std::string_view description) {
  WriteFile("game/" + name + "/PROGS.DAT", "progs");
  if (!description.empty())
    WriteFile("game/" + name + "/QUAKE_C.INF", std::string(description) + "\r\n");
}

void GameDirTest::MakeSourcePatch(const std::string& name, std::string_view missing) {
  WriteFile("game/" + name + "/PROGS.SRC", "../progs.dat\r\n");
  // The default empty name matches no source, so the full set is written.
  for (std::string_view file : StandardQcFiles)
    if (file != missing) WriteFile("game/" + name + "/" + std::string(file), "// source\n");
}

int GameDirTest::RunProgram(std::initializer_list<const char*> arguments) {
  std::vector<const char*> argv{"qova"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return RunQova(static_cast<int>(argv.size()), argv.data());
}

void GameDirTest::SelectPatch(int slot, const char* dir, int compileFlag) {
  PatchSlot& patch = State.PatchTable[slot];
  patch.DirName = dir;
  patch.DisplayLine = " NAME: \"x\" :";
  patch.CompileFlag = static_cast<std::int16_t>(compileFlag);
  State.SelectedSlot = static_cast<std::int16_t>(slot);
}

std::string GameDirTest::Restarts() const { return ReadFile("restarts.log"); }

int ExitCodeOf(const std::function<void()>& procedure) {
  try {
    procedure();
  } catch (const ProgramEnd& end) {
    return end.ExitCode;
  }
  return kReturned;
}

int ExitCodeWithoutRoomToWrite(const std::function<void()>& procedure) {
  rlimit previous{};
  getrlimit(RLIMIT_FSIZE, &previous);
  rlimit none = previous;
  // Lowering the soft limit alone lets the process raise it again afterwards without privileges.
  none.rlim_cur = 0;
  // SIGXFSZ would end the test process by default; once it is ignored, the write fails with EFBIG
  // instead.
  void (*previousHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &none);
  int code = ExitCodeOf(procedure);
  setrlimit(RLIMIT_FSIZE, &previous);
  std::signal(SIGXFSZ, previousHandler);
  return code;
}
