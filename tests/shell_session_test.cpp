// The interactive shell of the "command" line: how each shell is prepared, the directory read
// back afterwards, and whole sessions of bash, sh and zsh in a pseudo-terminal, typed into as
// a user would.
#include "platform/dos/shell_session.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/dos/command_interpreter.h"
#include "tests/console_test_host.h"
#include "tests/test_support.h"

namespace fs = std::filesystem;

namespace {

// Covers the shell session from its separate decisions up to complete runs. The first tests check
// how a program name gives a family, and how a family gives start-up files, arguments and
// variables; the next checks how the directory recorded by the shell is adopted. The terminal
// tests then join these steps: a forked child runs "command" on a pseudo-terminal, the parent
// types into it, and the child writes its final directory and status to a file that the parent
// compares. The child must have ended before that file is read.
TEST(ShellSessionTest, TheFamilyComesFromTheProgramName) {
  struct Case {
    const char* Path;
    ShellFamily Family;
  };
  // The leading dash of a login shell's name is ignored, and the rest has to match as a whole:
  // "-bash" is Bash, but "bash5" falls to Other.
  for (Case c : {Case{"/bin/bash", ShellFamily::Bash},
                 {"-bash", ShellFamily::Bash},
                 {"/usr/bin/zsh", ShellFamily::Zsh},
                 {"/bin/sh", ShellFamily::Posix},
                 {"/usr/bin/dash", ShellFamily::Posix},
                 {"ksh", ShellFamily::Posix},
                 {"/usr/bin/fish", ShellFamily::Other},
                 {"/bin/bash5", ShellFamily::Other},
                 {"", ShellFamily::Other}}) {
    EXPECT_EQ(ShellFamilyOf(c.Path), c.Family) << c.Path;
  }
}

TEST(ShellSessionTest, EachFamilyGetsItsStartupFiles) {
  auto text = [](ShellFamily family) {
    std::string all;
    // Each file adds its name, a colon and its text, so a search for ".zshrc:" finds the file
    // name, and an empty result proves that the family has no files at all.
    for (const StartupFile& file : ShellStartupFiles(family))
      all += std::string(file.Name) + ":" + std::string(file.Text);
    return all;
  };
  for (ShellFamily family : {ShellFamily::Bash, ShellFamily::Zsh, ShellFamily::Posix}) {
    EXPECT_NE(text(family).find("alias EXIT=exit"), std::string::npos);
    // With -P the shell writes the physical directory, with symbolic links resolved.
    EXPECT_NE(text(family).find("pwd -P > \"$QOVA_CWD_FILE\""), std::string::npos);
  }
  EXPECT_NE(text(ShellFamily::Bash).find(". \"$HOME/.bashrc\""), std::string::npos);
  EXPECT_NE(text(ShellFamily::Bash).find("shopt -s expand_aliases"), std::string::npos);
  EXPECT_NE(text(ShellFamily::Posix).find(". \"$QOVA_USER_ENV\""), std::string::npos);
  EXPECT_NE(text(ShellFamily::Zsh).find(".zshenv:"), std::string::npos);
  EXPECT_NE(text(ShellFamily::Zsh).find(".zshrc:"), std::string::npos);
  EXPECT_EQ(text(ShellFamily::Other), "");
}

TEST(ShellSessionTest, TheLaunchOfEachFamily) {
  // The plan is made from the environment, so these variables must be set before it is called. The
  // user's ENV moves to QOVA_USER_ENV while ENV itself points to the prepared file; with ZDOTDIR
  // unset, HOME takes its place in QOVA_USER_ZDOTDIR.
  setenv("ENV", "/home/user/.shrc", 1);
  unsetenv("ZDOTDIR");
  setenv("HOME", "/home/user", 1);
  ShellLaunch bash = PlanShellLaunch(ShellFamily::Bash, "/tmp/p");
  // The order matters to bash, which wants its long options before the single-letter ones.
  EXPECT_EQ(bash.Arguments, (std::vector<std::string>{"--rcfile", "/tmp/p/bashrc", "-i"}));
  using Variables = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(bash.Variables, (Variables{{"QOVA_CWD_FILE", "/tmp/p/cwd"}}));
  ShellLaunch posix = PlanShellLaunch(ShellFamily::Posix, "/tmp/p");
  EXPECT_EQ(posix.Arguments, (std::vector<std::string>{"-i"}));
  EXPECT_EQ(posix.Variables, (Variables{{"QOVA_CWD_FILE", "/tmp/p/cwd"},
                                        {"QOVA_USER_ENV", "/home/user/.shrc"},
                                        {"ENV", "/tmp/p/env.sh"}}));
  ShellLaunch zsh = PlanShellLaunch(ShellFamily::Zsh, "/tmp/p");
  EXPECT_EQ(zsh.Variables, (Variables{{"QOVA_CWD_FILE", "/tmp/p/cwd"},
                                      {"QOVA_USER_ZDOTDIR", "/home/user"},
                                      {"ZDOTDIR", "/tmp/p"}}));
  EXPECT_TRUE(PlanShellLaunch(ShellFamily::Other, "/tmp/p").Arguments.empty());
  // The tests share one process, so ENV is removed again before others run.
  unsetenv("ENV");
}

class ShellDirectoryTest : public TempDirTest {};

TEST_F(ShellDirectoryTest, TheDirectoryTheShellWasLeftIn) {
  // The canonical form lets the expected paths compare equal to what current_path reports.
  const fs::path start = fs::canonical(root_);
  MakeDir("sub dir");
  WriteFile("afile");
  struct Case {
    std::string Contents;  // empty: no file
    fs::path After;
    bool Adopted;
  };
  // The line end is optional in the file. A plain file, a name that does not exist, a blank line
  // and a missing file are all refused, and the process stays where it was.
  for (const Case& c : {Case{(start / "sub dir").string() + "\n", start / "sub dir", true},
                        Case{(start / "sub dir").string(), start / "sub dir", true},
                        Case{(start / "afile").string() + "\n", start, false},
                        Case{(start / "gone").string() + "\n", start, false},
                        Case{"\n", start, false}, Case{"", start, false}}) {
    // An adopted case leaves the process in "sub dir", so each case first goes back to the start.
    fs::current_path(start);
    fs::remove(start / "cwd");
    if (!c.Contents.empty()) WriteFile("cwd", c.Contents);
    EXPECT_EQ(AdoptShellDirectory((start / "cwd").string()), c.Adopted) << c.Contents;
    EXPECT_EQ(fs::current_path(), c.After) << c.Contents;
  }
}

// A whole session: "command" run in a child whose terminal is a pseudo-terminal. Once the
// user's own start-up file has said READY, the lines are typed; afterwards the child records
// the directory it is in.
class ShellTerminalTest : public TempDirTest {
 protected:
  // Runs the session; returns what the terminal showed. The child's directory afterwards is
  // in the file "after".
  std::string RunSession(const std::string& shell, const std::string& typed) {
    int master = -1;
    pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
    // The child never returns from this call, so everything below runs in the parent only.
    if (child == 0) RunChild(shell);
    EXPECT_GT(child, 0);
    // Going on with -1 would be dangerous: kill(-1, SIGKILL) further down would signal every
    // process the user may signal.
    if (child < 0) return {};
    std::string shown;
    bool typedIn = false, ended = false;
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!ended && std::chrono::steady_clock::now() < deadline) {
      pollfd ready{master, POLLIN, 0};
      // The wait is limited to 100 ms so that a silent terminal still lets the loop reach waitpid
      // and the deadline.
      if (poll(&ready, 1, 100) > 0) {
        char bytes[4096];
        ssize_t got = read(master, bytes, sizeof bytes);
        if (got > 0) shown.append(bytes, static_cast<std::size_t>(got));
        // Once the shell's side is closed, poll reports at once and read fails; the short sleep
        // keeps the loop from spinning until the child can be reaped.
        if (got <= 0) usleep(10'000);  // the terminal is closing
      }
      // The search runs over everything shown so far, because READY may arrive split between two
      // reads.
      if (!typedIn && shown.find("READY") != std::string::npos) {
        typedIn = write(master, typed.data(), typed.size()) == static_cast<ssize_t>(typed.size());
      }
      // WNOHANG gives 0 while the child runs and its pid once it has ended. That call also reaps
      // it, so it must not be waited for again.
      ended = waitpid(child, &status, WNOHANG) == child;
    }
    if (!ended) {
      kill(child, SIGKILL);
      // After SIGKILL this wait can block without risk of hanging on a stuck shell, and it leaves
      // no zombie behind.
      waitpid(child, &status, 0);
      ADD_FAILURE() << "the session did not end; the terminal showed:\n" << shown;
    }
    close(master);
    return shown;
  }

  std::string After() const { return ReadFile("after"); }

 private:
  [[noreturn]] void RunChild(const std::string& shell) {
    // The variables are set after the fork, so the test process keeps its own. HOME and ENV lead
    // each shell to the start-up files that SetUp wrote.
    setenv("SHELL", shell.c_str(), 1);
    setenv("HOME", root_.c_str(), 1);
    setenv("ENV", (root_ / "user-env").c_str(), 1);
    unsetenv("ZDOTDIR");
    unsetenv("PROMPT_COMMAND");
    StartTestConsole();
    int status = RunCommand("command");
    std::string directory = fs::current_path().string();
    // The record is the directory, a blank and the status, for example "<root>/sub dir 3" after
    // EXIT 3.
    WriteFile("after", directory + " " + std::to_string(status));
    // _exit ends the forked copy of the test program without running exit handlers or flushing
    // output buffers inherited from the parent.
    _exit(0);
  }

 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    MakeDir("sub dir");
    // READY is printed by the user's own files, so seeing it also shows that the prepared start-up
    // files pass control on to them.
    WriteFile(".bashrc", "echo READY\n");
    WriteFile("user-env", "echo READY\n");
    WriteFile(".zshrc", "echo READY\n");
  }
};

// Each family's shell, where installed, leaves on EXIT in capitals (with its status) in the
// directory the user went to.
TEST_F(ShellTerminalTest, EachShellLeavesOnExitInCapitalsInTheDirectoryTheUserWentTo) {
  struct Case {
    std::vector<const char*> Paths;  // the first that exists is run; none: the case is passed over
    const char* Typed;
    int Status;
  };
  const Case cases[] = {
      {{"/bin/bash"}, "cd 'sub dir'\nEXIT\n", 0},
      {{"/bin/sh"}, "cd 'sub dir'\nEXIT 3\n", 3},
      {{"/usr/bin/zsh", "/bin/zsh"}, "cd 'sub dir'\nEXIT\n", 0},
  };
  for (const Case& c : cases) {
    auto shell = std::find_if(c.Paths.begin(), c.Paths.end(),
                              [](const char* path) { return fs::exists(path); });
    if (shell == c.Paths.end()) continue;
    RunSession(*shell, c.Typed);
    EXPECT_EQ(After(), (root_ / "sub dir").string() + " " + std::to_string(c.Status)) << *shell;
    // Without this, a shell that wrote no record would be judged by the one its predecessor left.
    fs::remove(root_ / "after");
  }
}

TEST_F(ShellTerminalTest, AShellLeftWithoutMovingKeepsTheDirectory) {
  RunSession("/bin/sh", "exit\n");
  EXPECT_EQ(After(), root_.string() + " 0");
}

}  // namespace
