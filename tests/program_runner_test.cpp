// The box a program runs in (RunBoxedAndWait), in-process with stand-in programs: its session,
// its input and output, its TMPDIR, and the ending of what it leaves behind, on a clock that
// runs ahead so that no grace is slept through.
#include "platform/process/program_runner.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <string>

#include "tests/process_state.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;

std::string Shown;  // what the box handed to ShowOutput

void ShowOutput(std::string_view bytes) { Shown.append(bytes); }

// A clock a second ahead at each reading: every grace is over at the next look.
long long RunningAhead() {
  static long long now = 0;
  return now += 1000;
}

class ProgramRunnerTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    Shown.clear();
    SetRunnerClock(RunningAhead);
    MakeDir("tmp");
    MakeDir("out");
  }
  void TearDown() override {
    SetRunnerClock(nullptr);
    TempDirTest::TearDown();
  }

  // Runs the script boxed, writing beneath out/ only, with TMPDIR under tmp/.
  BoxedEnd RunBoxed(std::string_view script) {
    WriteScript("program", script);
    ScopedVariable temporary("TMPDIR");
    setenv("TMPDIR", Path("tmp").c_str(), 1);
    ProgramBox box{WriteBoundary{{Path("out").string()}}, -1, ShowOutput};
    return RunBoxedAndWait(Path("program").string(), {"an argument"}, nullptr, box);
  }
};

// The program leads a session of its own, reads /dev/null, and both its output and its errors
// come through the pipe; its TMPDIR is a directory of its own, gone afterwards.
TEST_F(ProgramRunnerTest, TheProgramRunsInASessionOfItsOwnWithAPipeAndATmpdir) {
  // This process's input holds a typed line meanwhile: the program must not read it.
  int typed[2];
  ASSERT_EQ(pipe(typed), 0);
  ASSERT_EQ(write(typed[1], "typed\n", 6), 6);
  close(typed[1]);
  int input = dup(STDIN_FILENO);
  ASSERT_EQ(dup2(typed[0], STDIN_FILENO), STDIN_FILENO);
  close(typed[0]);
  BoxedEnd end = RunBoxed(
      "[ \"$(cut -d' ' -f6 /proc/$$/stat)\" = $$ ] && echo session-leader\n"
      "read line || echo input-ended\n"
      "echo \"$1\" >&2\n"
      "echo \"$TMPDIR\" > out/tmpdir\n"
      "echo x > \"$TMPDIR/scratch\" && echo tmpdir-written\n"
      "exit 3\n");
  dup2(input, STDIN_FILENO);
  close(input);
  EXPECT_EQ(end.Status, 3);
  EXPECT_FALSE(end.Broken);
  EXPECT_EQ(Shown.find("typed"), std::string::npos) << Shown;
  EXPECT_NE(Shown.find("session-leader\ninput-ended\nan argument\n"), std::string::npos) << Shown;
  EXPECT_NE(Shown.find("tmpdir-written\n"), std::string::npos) << Shown;
  std::string tmpdir = ReadFile("out/tmpdir");
  EXPECT_TRUE(tmpdir.starts_with(Path("tmp").string() + "/")) << tmpdir;
  EXPECT_TRUE(fs::is_empty(Path("tmp")));
}

// What the program leaves behind is gone when the run returns: in its session, after setsid,
// orphaned by a double fork, and one that ignores SIGTERM (killed once its grace is over).
TEST_F(ProgramRunnerTest, NothingTheProgramStartedOutlivesIt) {
  const char* const names[] = {"plain", "setsid", "double", "stubborn"};
  BoxedEnd end = RunBoxed(
      "cd out\n"
      "sh -c 'echo $$ > plain; exec sleep 300' &\n"
      "setsid sh -c 'echo $$ > setsid; exec sleep 300' &\n"
      "sh -c 'sh -c \"echo \\$\\$ > double; exec sleep 300\" & exit 0' &\n"
      "sh -c 'trap \"\" TERM; echo $$ > stubborn; exec sleep 300' &\n"
      "for i in $(seq 400); do\n"
      "  [ -s plain ] && [ -s setsid ] && [ -s double ] && [ -s stubborn ] && exit 0\n"
      "  sleep 0.01\n"
      "done\n"
      "exit 1\n");
  ASSERT_EQ(end.Status, 0);
  for (const char* name : names) {
    pid_t process = std::stoi(ReadFile(std::string("out/") + name));
    bool left = ProcessExists(process);
    EXPECT_FALSE(left) << name << " left behind";
    if (left) kill(process, SIGKILL);  // not to outlive the test
  }
}

}  // namespace
