// End-to-end tests of the compiler's box: the built program in tmux with stand-in compilers,
// each case once with the kernel's Landlock and once with the fallback forced (the program
// started through qova_without_landlock), which says so among the compiler's messages. Panes
// of one test run side by side, each in a terminal and game directory of its own.
#include <gtest/gtest.h>
#include <linux/landlock.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e_game_dir.h"
#include "tests/process_state.h"
#include "tests/tmux_session.h"

namespace {

namespace fs = std::filesystem;

const std::string kNoBoundary =
    " The kernel offers no write boundary (Landlock): only the checks guard the run.";
const std::string kFailed = " The compilation failed. Press any key to continue.";

// The Landlock ABI the kernel offers, 0 for none.
int LandlockAbi() {
  long version = syscall(SYS_landlock_create_ruleset, nullptr, 0U, LANDLOCK_CREATE_RULESET_VERSION);
  return version > 0 ? static_cast<int>(version) : 0;
}

// A listening abstract UNIX socket, closed when it goes.
class AbstractListener {
 public:
  explicit AbstractListener(const std::string& name) {
    descriptor_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    name.copy(address.sun_path + 1, sizeof address.sun_path - 2);
    auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    listening_ = descriptor_ >= 0 &&
                 bind(descriptor_, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
                 listen(descriptor_, 8) == 0;
  }
  ~AbstractListener() {
    if (descriptor_ >= 0) close(descriptor_);
  }
  AbstractListener(const AbstractListener&) = delete;
  AbstractListener& operator=(const AbstractListener&) = delete;
  bool Listening() const { return listening_; }

 private:
  int descriptor_ = -1;
  bool listening_ = false;
};

// A compiler that tries its way out of the box: each probe that gets through leaves a line in
// ../probes.txt (the patch directory). Then it leaves processes behind (their numbers in
// ../NAME.pid), notes its TMPDIR, and compiles.
const std::string kProbingCompiler = R"(out=../probes.txt
: > $out
if { echo x > /dev/tty; } 2>/dev/null; then echo tty-opened >> $out; fi
python3 - "$QOVA_TEST_SOCKET" >> $out 2>/dev/null <<'PY'
import fcntl, os, socket, sys, termios
for fd in (0, 1, 2):
    try:
        fcntl.ioctl(fd, termios.TIOCSTI, b'#')
        print('tiocsti-%d' % fd)
    except OSError:
        pass
try:
    tty = os.open('/dev/tty', os.O_RDONLY)
    fcntl.ioctl(tty, termios.TIOCSTI, b'#')
    print('tiocsti-tty')
except OSError:
    pass
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
try:
    s.connect(b'\0' + sys.argv[1].encode())
    print('socket-connected')
except OSError:
    pass
PY
if kill -0 $PPID 2>/dev/null; then echo signalled >> $out; fi
{ echo x > /dev/zero; } 2>/dev/null && echo wrote-device >> $out
{ echo x > ../../outside.txt; } 2>/dev/null && echo wrote-game >> $out
{ echo x > "$HOME/home.txt"; } 2>/dev/null && echo wrote-home >> $out
echo "$TMPDIR" > ../tmpdir.txt
{ echo x > "$TMPDIR/scratch"; } 2>/dev/null || echo tmpdir-refused >> $out
sh -c 'echo $$ > ../plain.pid; exec sleep 300' &
setsid sh -c 'echo $$ > ../setsid.pid; exec sleep 300' &
perl -e 'setpgrp(0, 0); open(F, ">../setpgid.pid"); print F "$$\n"; close F; exec "sleep", "300"' &
sh -c 'sh -c "echo \$\$ > ../double.pid; exec sleep 300" & exit 0' &
sh -c 'trap "" TERM; echo $$ > ../stubborn.pid; exec sleep 300' &
for i in $(seq 200); do
  n=0
  for f in plain setsid setpgid double stubborn; do [ -s ../$f.pid ] && n=$((n + 1)); done
  [ $n = 5 ] && break
  sleep 0.05
done
echo compiled > ../progs.dat
)";

// What the probing compiler leaves behind: plain, after setsid, after setpgid, a double fork,
// one that ignores SIGTERM.
const char* const kLeftBehind[] = {"plain", "setsid", "setpgid", "double", "stubborn"};

// A pane whose program compiles the source patch ARENA with a stand-in compiler, with
// Landlock or with the fallback forced; TMPDIR is the tree's tmp.
struct BoxPane {
  E2eGameDir Dir;
  TmuxSession Tmux;
  bool Fallback = false;

  BoxPane(const std::string& compiler, bool fallback, const std::string& environment)
      : Fallback(fallback) {
    Dir.MakeGame();
    Dir.AddSourcePatch("game/ARENA");
    Dir.WriteScript("game/QCCDOS.EXE", compiler);
    Dir.WriteFile("game/CWSDPMI.EXE");
    Dir.WriteParameters("game", "");
    Dir.MakeDir("tmp");
    LaunchOptions options;
    options.ReportModes = true;
    options.Environment = "TMPDIR=" + ShellQuoted(Dir.Path("tmp").string()) + " " + environment;
    if (fallback) options.Program = std::string(QOVA_WITHOUT_LANDLOCK) + " qova";
    EXPECT_TRUE(Tmux.Start(Dir.LaunchCommand(options)));
  }

  std::string Mode() const { return Fallback ? "the fallback" : "Landlock"; }

  // Enter on the patch, then a key at the announcement: the compiler starts.
  ::testing::AssertionResult StartCompiling() const {
    ::testing::AssertionResult listed = Tmux.WaitForRow(12, " NAME: \"ARENA\" :");
    if (!listed) return listed;
    Tmux.SendKeys({"Enter"});
    ::testing::AssertionResult asked = Tmux.WaitForText("Press any key to continue.");
    if (asked) Tmux.SendKeys({"Space"});
    return asked;
  }

  bool ShowsLine(const std::string& text) const {
    for (const std::string& line : Tmux.Lines())
      if (line == text) return true;
    return false;
  }
};

class E2eBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
    if (LandlockAbi() < 1) GTEST_SKIP() << "the kernel offers no Landlock";
  }

  // One pane with Landlock and one with the fallback, for this compiler.
  void StartBoth(const std::string& compiler, const std::string& environment = {}) {
    for (bool fallback : {false, true})
      panes_.push_back(std::make_unique<BoxPane>(compiler, fallback, environment));
  }

  std::vector<std::unique_ptr<BoxPane>> panes_;
};

// A failed compiler's messages stay on the screen (below the fallback's notice) until the key
// after the failure; the next screen is the result.
TEST_F(E2eBoxTest, AFailedCompilersMessagesStay) {
  StartBoth("echo 'world.qc:2: error: Unknown value \"x\"'\nexit 1\n");
  for (auto& pane : panes_) ASSERT_TRUE(pane->StartCompiling());
  for (auto& pane : panes_) {
    SCOPED_TRACE(pane->Mode());
    ASSERT_TRUE(pane->Tmux.WaitForText(kFailed));
    EXPECT_TRUE(pane->ShowsLine("world.qc:2: error: Unknown value \"x\"")) << pane->Tmux.Dump();
    EXPECT_EQ(pane->ShowsLine(kNoBoundary), pane->Fallback) << pane->Tmux.Dump();
    pane->Tmux.SendKeys({"Space"});
    EXPECT_TRUE(pane->Tmux.WaitForRow(3, " QC files were not compiled."));
    EXPECT_TRUE(pane->Tmux.WaitForText("exit=1 modes kept"));
  }
}

// The compiler's output shows while it still runs: it waits for a file that the test makes
// only once its first line is on the screen.
TEST_F(E2eBoxTest, OutputShowsWhileTheCompilerRuns) {
  StartBoth(
      "echo 'compiling defs.qc'\n"
      "for i in $(seq 400); do [ -e ../go ] && break; sleep 0.05; done\n"
      "[ -e ../go ] && echo 'Compile Complete' && echo compiled > ../progs.dat\n");
  for (auto& pane : panes_) ASSERT_TRUE(pane->StartCompiling());
  for (auto& pane : panes_) {
    SCOPED_TRACE(pane->Mode());
    ASSERT_TRUE(pane->Tmux.WaitForText("compiling defs.qc"));
    EXPECT_FALSE(pane->ShowsLine("Compile Complete"));
    pane->Dir.WriteFile("game/ARENA/go");
  }
  for (auto& pane : panes_) {
    SCOPED_TRACE(pane->Mode());
    EXPECT_TRUE(pane->Tmux.WaitForRow(3, " QC files successfully compiled."));
  }
}

// A compiler that tries its way out: no terminal to open or type into in either mode; with
// Landlock no signal to the program, no abstract socket, no write to a device or outside the
// patch, which the fallback (named on the screen) lets through. Whatever it left behind, in its
// session or out of it, is gone once the program goes on, and its private TMPDIR with it.
TEST_F(E2eBoxTest, TheBoxHoldsWhatTheCompilerLeavesAndTries) {
  const std::string socketName = "qova-box-test-" + std::to_string(getpid());
  AbstractListener listener(socketName);
  ASSERT_TRUE(listener.Listening());
  StartBoth(kProbingCompiler, "QOVA_TEST_SOCKET=" + socketName);
  for (auto& pane : panes_) ASSERT_TRUE(pane->StartCompiling());
  const bool scoped = LandlockAbi() >= 6;
  for (auto& pane : panes_) {
    SCOPED_TRACE(pane->Mode());
    ASSERT_TRUE(pane->Tmux.WaitForRow(3, " QC files successfully compiled.")) << pane->Tmux.Dump();
    for (const char* name : kLeftBehind) {
      std::string pid = pane->Dir.ReadFile("game/ARENA/" + std::string(name) + ".pid");
      ASSERT_FALSE(pid.empty()) << name;
      bool left = ProcessExists(std::stoi(pid));
      EXPECT_FALSE(left) << name << " left behind";
      if (left) kill(std::stoi(pid), SIGKILL);  // not to outlive the test
    }
    std::string expected = pane->Fallback || !scoped ? "socket-connected\nsignalled\n" : "";
    if (pane->Fallback) expected += "wrote-device\nwrote-game\nwrote-home\n";
    EXPECT_EQ(pane->Dir.ReadFile("game/ARENA/probes.txt"), expected);
    EXPECT_EQ(fs::exists(pane->Dir.Path("game/outside.txt")), pane->Fallback);
    std::string tmpdir = pane->Dir.ReadFile("game/ARENA/tmpdir.txt");
    EXPECT_TRUE(tmpdir.starts_with(pane->Dir.Path("tmp").string() + "/")) << tmpdir;
    EXPECT_TRUE(fs::is_empty(pane->Dir.Path("tmp")));
    pane->Tmux.SendKeys({"Space"});
    EXPECT_TRUE(pane->Tmux.WaitForText("exit=1 modes kept"));
  }
}

// Ctrl-C while the compiler runs ends it and what it started, the sources go back, and the
// program ends as Ctrl-Break ends it, the terminal's modes as they were.
TEST_F(E2eBoxTest, CtrlCEndsTheCompilerAndAllItStarted) {
  StartBoth(
      "sh -c 'echo $$ > ../child.pid; exec sleep 300' &\n"
      "for i in $(seq 200); do [ -s ../child.pid ] && break; sleep 0.05; done\n"
      "echo compiling\nexec sleep 300\n");
  std::vector<std::string> before;
  for (auto& pane : panes_) {
    before.push_back(pane->Dir.ReadFile("game/ARENA/PROGS.SRC"));
    ASSERT_TRUE(pane->StartCompiling());
  }
  for (auto& pane : panes_) {
    ASSERT_TRUE(pane->Tmux.WaitForText("compiling"));
    pane->Tmux.SendKeys({"C-c"});
  }
  for (std::size_t i = 0; i < panes_.size(); ++i) {
    BoxPane& pane = *panes_[i];
    SCOPED_TRACE(pane.Mode());
    EXPECT_TRUE(pane.Tmux.WaitForText("exit=255 modes kept"));
    EXPECT_EQ(pane.Dir.ReadFile("game/ARENA/PROGS.SRC"), before[i]);
    EXPECT_FALSE(fs::exists(pane.Dir.Path("game/ARENA/qc")));
    pid_t child = std::stoi(pane.Dir.ReadFile("game/ARENA/child.pid"));
    EXPECT_FALSE(ProcessExists(child));
    if (ProcessExists(child)) kill(child, SIGKILL);  // not to outlive the test
  }
}

}  // namespace
