// The fixture of the compilation's tests (tests/compilation_test.cpp, and the working
// directory's and the write boundary's, tests/working_directory_test.cpp and
// tests/landlock_test.cpp): a game directory with the source patch src selected, stand-in
// compilers, and compilations run in a child process made unable to do one step.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "frame/program_state.h"
#include "launch/compilation.h"
#include "tests/console_test_host.h"
#include "tests/test_support.h"

// What a compilation run in a child process left: its exit code and its screen.
struct ChildRun {
  int ExitCode = -100;
  std::string Screen;  // rows 1 to 25, trailing blanks dropped, one line each
  std::string Row(int row) const {
    std::size_t start = 0;
    for (int r = 1; r < row && start != std::string::npos; ++r)
      start = Screen.find('\n', start) + 1;
    return Screen.substr(start, Screen.find('\n', start) - start);
  }
};

// Makes one system call fail with the error (EACCES unless given) for the rest of this process
// and the programs it starts.
void ForbidSystemCall(int number, int error = EACCES);

// Goes on as on a kernel without Landlock: the compiler then runs with no write boundary.
void WithoutLandlock();

// Goes on as the user nobody.
void BecomeNobody();

// Lets no file grow past a few bytes (the marker fits; a program copy does not).
void LimitFileSize();

class CompilationTest : public GameDirTest {
 protected:
  void SetUp() override {
    GameDirTest::SetUp();
    MakeGame();
    MakeSourcePatch("src");
    WriteFile("game/src/extra.QC", "// not a standard file\n");
    WriteFile("game/CWSDPMI.EXE", "");
    State.PatchTable[1].DirName = "src";
    State.PatchTable[1].CompileFlag = 1;
    State.SelectedSlot = 1;
    SetPath(root_ / "bin");
  }

  // A stand-in compiler: a script run in the working directory.
  void MakeCompiler(const std::filesystem::path& where, std::string_view body) {
    WriteScript(where, body);
  }

  // Runs the compilation with one key for the announcement and one for a failure's wait
  // (without it, a failed compilation stops at that wait, its compiler's messages on screen).
  int Compile(bool keyAtFailure = true) {
    PushKey(27);  // Escape goes on like any key
    if (keyAtFailure) PushKey(' ');
    return ExitCodeOf([] { CompilePatch(); });
  }

  // The sorted names of the patch directory.
  std::string PatchFiles() const { return EntryList("game/src"); }

  // Runs the compilation in a child process, after prepare has made one step impossible
  // there (dropped privileges, a forbidden system call, a file-size limit).
  ChildRun CompileInChild(const std::function<void()>& prepare, bool keyAtFailure = true) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return {};
    pid_t child = fork();
    if (child == 0) {
      close(pipeEnds[0]);
      prepare();
      std::string report = std::to_string(Compile(keyAtFailure)) + "\n";
      for (int row = 1; row <= 25; ++row) report += RowTextTrimmed(row) + "\n";
      ssize_t ignored = write(pipeEnds[1], report.data(), report.size());
      (void)ignored;
      _exit(0);
    }
    close(pipeEnds[1]);
    std::string report;
    char buffer[4096];
    for (ssize_t got; (got = read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
      report.append(buffer, static_cast<std::size_t>(got));
    close(pipeEnds[0]);
    waitpid(child, nullptr, 0);
    ChildRun run;
    std::size_t end = report.find('\n');
    if (end == std::string::npos) return run;
    run.ExitCode = std::stoi(report.substr(0, end));
    run.Screen = report.substr(end + 1);
    return run;
  }

  void StrandSources();

  // Hands the game directory to nobody, with the patch directory sticky and root's, so that
  // nobody can move out of it only the files nobody owns.
  void ShareWithNobody(std::string_view rootsOwn) {
    std::filesystem::permissions(root_, static_cast<std::filesystem::perms>(0755));
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root_ / "game"))
      if (entry.path().filename() != rootsOwn) {
        ASSERT_EQ(lchown(entry.path().c_str(), 65534, 65534), 0);
      }
    ASSERT_EQ(chown((root_ / "game/src").c_str(), 0, 0), 0);
    std::filesystem::permissions(root_ / "game/src", static_cast<std::filesystem::perms>(01777));
    std::filesystem::permissions(root_ / "game/QCCDOS.EXE",
                                 static_cast<std::filesystem::perms>(0755));
  }
};

// A marker laid out as this program writes one, with the right device and inode numbers of
// dir and dir/qc: the most a planted marker can be.
std::string MarkerFor(const std::filesystem::path& dir, std::string_view listed);
