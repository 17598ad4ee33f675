#include "tests/test_support.h"

#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <vector>
#include <iterator>

namespace fs = std::filesystem;

void TempDirTest::SetUp() {
  previous_ = fs::current_path();
  std::string pattern = (fs::temp_directory_path() / "qova-test-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  root_ = pattern;
  fs::current_path(root_);
}

void TempDirTest::TearDown() {
  fs::current_path(previous_);
  std::error_code ignored;
  fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(root_, ignored);
}

void TempDirTest::WriteFile(const fs::path& relative, std::string_view bytes) {
  fs::path path = root_ / relative;
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string TempDirTest::ReadFile(const fs::path& relative) const {
  std::ifstream in(root_ / relative, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void TempDirTest::MakeDir(const fs::path& relative) { fs::create_directories(root_ / relative); }

bool TempDirTest::Exists(const fs::path& relative) const {
  return fs::exists(fs::symlink_status(root_ / relative));
}

std::string TempDirTest::Snapshot(const fs::path& relative) const {
  std::vector<std::string> lines;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root_ / relative)) {
    fs::file_status status = entry.symlink_status();
    std::string line = fs::relative(entry.path(), root_).string() + " " +
                       std::to_string(static_cast<int>(status.type())) + " " +
                       std::to_string(static_cast<int>(status.permissions()));
    if (fs::is_symlink(status)) line += " -> " + fs::read_symlink(entry.path()).string();
    if (fs::is_regular_file(status)) line += " = " + ReadFile(fs::relative(entry.path(), root_));
    lines.push_back(line);
  }
  std::sort(lines.begin(), lines.end());
  std::string snapshot;
  for (const std::string& line : lines) snapshot += line + "\n";
  return snapshot;
}

ScopedMount::ScopedMount(const fs::path& target, const fs::path& source) : target_(target) {
  if (geteuid() != 0) return;
  mounted_ = source.empty() ? mount("qova-test", target.c_str(), "tmpfs", 0, "size=256k") == 0
                            : mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) == 0;
}

ScopedMount::~ScopedMount() {
  if (mounted_) umount2(target_.c_str(), MNT_DETACH);
}

#include "app/program_entry.h"
#include "launch/qc_source_check.h"
#include "platform/command_interpreter.h"
#include "tests/console_test_host.h"

void GameDirTest::SetUp() {
  TempDirTest::SetUp();
  const char* path = std::getenv("PATH");
  savedPath_ = path ? path : "";
  StartTestConsole();
  WriteScript("bin/qova-restart", "echo \"$(pwd) $*\" >> '" + (root_ / "restarts.log").string() + "'\n");
  static std::string restart;
  restart = (root_ / "bin/qova-restart").string();
  SetSelfCommand(restart.c_str(), false);
  MakeDir("game");
  fs::current_path(root_ / "game");
  SetGameDirectory(nullptr);
}

void GameDirTest::TearDown() {
  setenv("PATH", savedPath_.c_str(), 1);
  TempDirTest::TearDown();
}

void GameDirTest::SetPath(const fs::path& directory) { setenv("PATH", directory.c_str(), 1); }

void GameDirTest::MakeGame() {
  WriteScript("game/QUAKE.EXE", "echo game \"$@\" > game.log\n");
  WriteFile("game/ID1/PAK1.PAK", "PACK");
}

void GameDirTest::MakeCompiledPatch(const std::string& name, std::string_view description) {
  WriteFile("game/" + name + "/PROGS.DAT", "progs");
  if (!description.empty()) WriteFile("game/" + name + "/QUAKE_C.INF", std::string(description) + "\r\n");
}

void GameDirTest::MakeSourcePatch(const std::string& name, std::string_view missing) {
  WriteFile("game/" + name + "/PROGS.SRC", "../progs.dat\r\n");
  for (std::string_view file : StandardQcFiles)
    if (file != missing) WriteFile("game/" + name + "/" + std::string(file), "// source\n");
}

void GameDirTest::WriteScript(const fs::path& relative, std::string_view body) {
  WriteFile(relative, "#!/bin/sh\n" + std::string(body));
  fs::permissions(root_ / relative, fs::perms::owner_all | fs::perms::group_read |
                                        fs::perms::group_exec);
}

int GameDirTest::RunProgram(std::initializer_list<const char*> arguments) {
  std::vector<const char*> argv{"qova"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return RunQova(static_cast<int>(argv.size()), argv.data());
}

std::string GameDirTest::Restarts() const { return ReadFile("restarts.log"); }

#include "platform/program_end.h"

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
  none.rlim_cur = 0;
  void (*previousHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &none);
  int code = ExitCodeOf(procedure);
  setrlimit(RLIMIT_FSIZE, &previous);
  std::signal(SIGXFSZ, previousHandler);
  return code;
}
