// End-to-end tests of the ways out that no key makes: signals with and without a program
// running, job control, nested instances, files that are not regular files, an executable
// replaced while it runs, and the messages for a game directory or a shell that cannot be
// used. The built program runs in tmux; cases of one kind run side by side, each in a
// terminal and game directory of its own. Rows and columns are counted from 1.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e_game_dir.h"
#include "tests/process_state.h"
#include "tests/tmux_session.h"

namespace {

namespace fs = std::filesystem;

struct NamedSignal {
  const char* Name;
  int Number;
};

// Every catchable signal whose default action ends a process, but SIGINT (Ctrl-Break).
const std::vector<NamedSignal> kEndingSignals = {
    {"HUP", SIGHUP},       {"QUIT", SIGQUIT},     {"ILL", SIGILL},    {"TRAP", SIGTRAP},
    {"ABRT", SIGABRT},     {"BUS", SIGBUS},       {"FPE", SIGFPE},    {"USR1", SIGUSR1},
    {"SEGV", SIGSEGV},     {"USR2", SIGUSR2},     {"PIPE", SIGPIPE},  {"ALRM", SIGALRM},
    {"TERM", SIGTERM},     {"STKFLT", SIGSTKFLT}, {"XCPU", SIGXCPU},  {"XFSZ", SIGXFSZ},
    {"VTALRM", SIGVTALRM}, {"PROF", SIGPROF},     {"IO", SIGIO},      {"PWR", SIGPWR},
    {"SYS", SIGSYS},       {"RTMIN", SIGRTMIN},   {"RTMAX", SIGRTMAX}};

bool IsMainScreen(const TmuxSession& tmux) {
  std::vector<std::string> lines = tmux.Lines();
  return lines.size() >= 25 && lines[8] == " The following patches were found ..." &&
         lines[23].find("Compilation") != std::string::npos;
}

::testing::AssertionResult WaitForMainScreen(const TmuxSession& tmux) {
  return tmux.WaitUntil([&] { return IsMainScreen(tmux); }, "the main screen");
}

// The rows one after another, each 80 columns wide: a text the program wrapped reads whole.
std::string RowsInOne(const TmuxSession& tmux) {
  std::string text;
  for (std::string line : tmux.Lines()) {
    line.resize(80, ' ');
    text += line;
  }
  return text;
}

// The first row that begins with the text, 0 when none does.
int RowStarting(const TmuxSession& tmux, const std::string& text) {
  std::vector<std::string> lines = tmux.Lines();
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].starts_with(text)) return static_cast<int>(i) + 1;
  return 0;
}

// Where the text stands on the screen ({0, 0} when nowhere); ASCII rows assumed before it.
CursorPosition WhereIs(const TmuxSession& tmux, const std::string& text) {
  std::vector<std::string> lines = tmux.Lines();
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (std::size_t at = lines[i].find(text); at != std::string::npos)
      return {static_cast<int>(at) + 1, static_cast<int>(i) + 1};
  return {};
}

// The launcher's report after the program: its exit status, its modes given back, and the
// report itself written in the terminal's own colours (none left on by the program).
::testing::AssertionResult EndedAndRestored(const TmuxSession& tmux, int status) {
  std::string report = "exit=" + std::to_string(status) + " modes kept";
  ::testing::AssertionResult shown = tmux.WaitForText(report);
  if (!shown) return shown;
  CursorPosition at = WhereIs(tmux, report);
  TerminalCell cell = tmux.Colours().At(at.Column, at.Row);
  if (cell.Foreground != -1 || cell.Background != -1 || cell.Bold || cell.Reverse)
    return ::testing::AssertionFailure() << "colours left on at row " << at.Row << "\n"
                                         << tmux.Dump();
  return ::testing::AssertionSuccess();
}

// The parent of a process, 0 when there is none.
pid_t ParentOf(pid_t process) {
  std::ifstream stat("/proc/" + std::to_string(process) + "/stat");
  std::string line;
  if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) return 0;
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string state;
  pid_t parent = 0;
  fields >> state >> parent;
  return parent;
}

// The processes the process started that still run.
std::vector<pid_t> ChildrenOf(pid_t process) {
  std::string path = "/proc/" + std::to_string(process) + "/task/" + std::to_string(process);
  std::ifstream children(path + "/children");
  std::vector<pid_t> found;
  for (pid_t child = 0; children >> child;) found.push_back(child);
  return found;
}

// The number a file holds, once the process that writes it has ended its line; 0 meanwhile.
pid_t NumberIn(const E2eGameDir& dir, const std::string& file) {
  std::string text = dir.ReadFile(file);
  return text.ends_with("\n") ? std::stoi(text) : 0;
}

// A program in a terminal and a game directory of its own.
struct Pane {
  E2eGameDir Dir;
  TmuxSession Tmux;

  // The outermost instance of the program in the pane, 0 when none runs.
  pid_t Program() const {
    std::vector<int> running = Tmux.Processes(QOVA_BINARY);
    return running.empty() ? 0 : running.front();
  }
};

class E2eSignalsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  }

  // A pane with the standard game, its program started with these options.
  Pane& StartPane(LaunchOptions options = {},
                  const std::function<void(const E2eGameDir&)>& prepare = nullptr) {
    panes_.push_back(std::make_unique<Pane>());
    Pane& pane = *panes_.back();
    pane.Dir.MakeStandardGame();
    if (prepare) prepare(pane.Dir);
    options.ReportModes = true;
    EXPECT_TRUE(pane.Tmux.Start(pane.Dir.LaunchCommand(options)));
    return pane;
  }

  std::vector<std::unique_ptr<Pane>> panes_;
};

// The stand-in game: notes its process, then runs until a signal ends it (leaving no core).
void LongGame(const E2eGameDir& dir) {
  dir.WriteScript("game/QUAKE.EXE", "ulimit -c 0\necho $$ > ../game.pid\nexec sleep 60\n");
  dir.WriteParameters("game", "");
}

TEST_F(E2eSignalsTest, EveryEndingSignalRestoresTheTerminalAndEndsWith128PlusN) {
  for (std::size_t i = 0; i < kEndingSignals.size(); ++i) StartPane();
  for (auto& pane : panes_) ASSERT_TRUE(WaitForMainScreen(pane->Tmux));
  for (std::size_t i = 0; i < kEndingSignals.size(); ++i)
    ASSERT_EQ(kill(panes_[i]->Program(), kEndingSignals[i].Number), 0);
  for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
    SCOPED_TRACE(kEndingSignals[i].Name);
    EXPECT_TRUE(EndedAndRestored(panes_[i]->Tmux, 128 + kEndingSignals[i].Number));
    EXPECT_EQ(panes_[i]->Tmux.ProcessesRunning(QOVA_BINARY), 0);
  }
}

// The signal reaches the game, which ends with it; only then does the program end. SIGQUIT
// stays with the game alone while it runs (it is Ctrl-\ there), so it is not in this table.
TEST_F(E2eSignalsTest, AnEndingSignalWhileTheGameRunsEndsTheGameFirst) {
  std::vector<NamedSignal> signals;
  for (const NamedSignal& signal : kEndingSignals)
    if (signal.Number != SIGQUIT) signals.push_back(signal);
  for (std::size_t i = 0; i < signals.size(); ++i) StartPane({}, LongGame);
  for (auto& pane : panes_) ASSERT_TRUE(WaitForMainScreen(pane->Tmux));
  for (auto& pane : panes_) pane->Tmux.SendKeys({"Enter"});
  std::vector<pid_t> games;
  for (auto& pane : panes_) {
    ASSERT_TRUE(pane->Tmux.WaitUntil([&] { return pane->Dir.ReadFile("game.pid").ends_with("\n"); },
                                     "the game's start"));
    games.push_back(std::stoi(pane->Dir.ReadFile("game.pid")));
  }
  for (std::size_t i = 0; i < signals.size(); ++i)
    ASSERT_EQ(kill(panes_[i]->Program(), signals[i].Number), 0);
  for (std::size_t i = 0; i < signals.size(); ++i) {
    SCOPED_TRACE(signals[i].Name);
    EXPECT_TRUE(EndedAndRestored(panes_[i]->Tmux, 128 + signals[i].Number));
    EXPECT_FALSE(ProcessExists(games[i]));
  }
}

// A game that ignores the signal is given a few seconds, then killed.
TEST_F(E2eSignalsTest, AGameThatIgnoresTheSignalIsKilledAfterAGraceTime) {
  Pane& pane = StartPane({}, [](const E2eGameDir& dir) {
    dir.WriteScript("game/QUAKE.EXE", "trap '' TERM\necho $$ > ../game.pid\nexec sleep 60\n");
    dir.WriteParameters("game", "");
  });
  ASSERT_TRUE(WaitForMainScreen(pane.Tmux));
  pane.Tmux.SendKeys({"Enter"});
  ASSERT_TRUE(pane.Tmux.WaitUntil([&] { return pane.Dir.ReadFile("game.pid").ends_with("\n"); },
                                  "the game's start"));
  pid_t game = std::stoi(pane.Dir.ReadFile("game.pid"));
  ASSERT_EQ(kill(pane.Program(), SIGTERM), 0);
  EXPECT_TRUE(EndedAndRestored(pane.Tmux, 128 + SIGTERM));
  EXPECT_FALSE(ProcessExists(game));
}

// SIGTERM to the outermost of three instances (Info restarts the program twice) ends all
// three, the innermost first; nothing of theirs reaches the shell afterwards.
TEST_F(E2eSignalsTest, TerminatingTheOutermostOfThreeInstancesEndsThemAll) {
  LaunchOptions options;
  options.ShellAfterwards = true;
  Pane& pane = StartPane(options);
  for (int instances = 2; instances <= 3; ++instances) {
    ASSERT_TRUE(WaitForMainScreen(pane.Tmux));
    pane.Tmux.SendKeys({"i"});
    ASSERT_TRUE(pane.Tmux.WaitForRow(21, "  Enter description :"));
    pane.Tmux.SendText("Level " + std::to_string(instances));
    pane.Tmux.SendKeys({"Enter"});
    ASSERT_TRUE(pane.Tmux.WaitUntil(
        [&] {
          return pane.Tmux.ProcessesRunning(QOVA_BINARY) == instances && IsMainScreen(pane.Tmux);
        },
        "instance " + std::to_string(instances)));
  }
  ASSERT_EQ(kill(pane.Program(), SIGTERM), 0);
  EXPECT_TRUE(EndedAndRestored(pane.Tmux, 128 + SIGTERM));
  EXPECT_EQ(pane.Tmux.ProcessesRunning(QOVA_BINARY), 0);
  ASSERT_TRUE(pane.Tmux.WaitForText("sh$ "));
  pane.Tmux.SendText("echo still-$((6*7))");
  pane.Tmux.SendKeys({"Enter"});
  EXPECT_TRUE(pane.Tmux.WaitForText("still-42"));
  EXPECT_EQ(pane.Tmux.JoinedText().find("not found"), std::string::npos) << pane.Tmux.Dump();
}

// Under a shell with job control: SIGTSTP gives the terminal back as it was and stops; fg
// takes it again, redraws the whole screen, and keys work as before.
TEST_F(E2eSignalsTest, StopAndContinueUnderAnInteractiveShell) {
  E2eGameDir dir;
  dir.MakeStandardGame();
  TmuxSession tmux;
  ASSERT_TRUE(tmux.Start("cd " + ShellQuoted(dir.Path("game").string()) +
                         " && PATH=" + ShellQuoted(dir.Path("bin").string()) +
                         ":$PATH PS1='bash$ ' " + "exec bash --norc --noprofile -i"));
  ASSERT_TRUE(tmux.WaitForText("bash$ "));
  tmux.SendText("before=$(stty -g); qova");
  tmux.SendKeys({"Enter"});
  ASSERT_TRUE(WaitForMainScreen(tmux));
  std::vector<int> running = tmux.Processes(QOVA_BINARY);
  ASSERT_EQ(running.size(), 1u);
  ASSERT_EQ(kill(running[0], SIGTSTP), 0);
  ASSERT_TRUE(tmux.WaitForText("Stopped"));
  tmux.SendText("[ \"$(stty -g)\" = \"$before\" ] && echo modes-as-before");
  tmux.SendKeys({"Enter"});
  EXPECT_TRUE(tmux.WaitForText("modes-as-before"));

  tmux.SendText("fg");
  tmux.SendKeys({"Enter"});
  ASSERT_TRUE(tmux.WaitUntil(
      [&] { return IsMainScreen(tmux) && tmux.JoinedText().find("bash$") == std::string::npos; },
      "the whole screen redrawn"));
  tmux.SendKeys({"Down"});
  EXPECT_TRUE(tmux.WaitUntil([&] { return tmux.Colours().At(2, 13).ShownBackground() == 7; },
                             "the highlight on row 13"));
  EXPECT_EQ(tmux.JoinedText().find("^["), std::string::npos);
  tmux.SendKeys({"Escape"});
  ASSERT_TRUE(tmux.WaitForText("bash$"));
  tmux.SendText("[ \"$(stty -g)\" = \"$before\" ] && echo modes-kept-at-the-end");
  tmux.SendKeys({"Enter"});
  EXPECT_TRUE(tmux.WaitForText("modes-kept-at-the-end"));
}

// The sorted names in a directory.
std::string NamesIn(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory))
    names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  std::string list;
  for (const std::string& name : names) list += name + " ";
  return list;
}

// A source patch ARENA ready to compile, with this stand-in compiler.
void SourcePatchWithCompiler(const E2eGameDir& dir, const std::string& compiler) {
  dir.AddSourcePatch("game/ARENA");
  dir.WriteScript("game/QCCDOS.EXE", compiler);
  dir.WriteFile("game/CWSDPMI.EXE");
  dir.WriteParameters("game", "");
}

// TERM or HUP (the terminal closed) during a compilation: the signal ends the compiler (one
// that ignores it is killed after a grace), the sources go back into the patch, then the
// program ends.
TEST_F(E2eSignalsTest, AnEndingSignalDuringACompilationPutsTheSourcesBack) {
  struct Case {
    const char* Name;
    int Signal;
    std::string Compiler;
  };
  const std::string ignoresThem = "trap '' TERM HUP\necho compiling\nexec sleep 60\n";
  const std::string keepsRunning = "echo compiling\nexec sleep 60\n";
  const Case cases[] = {{"TERM to a compiler that ignores it", SIGTERM, ignoresThem},
                        {"HUP to a compiler that ignores it", SIGHUP, ignoresThem},
                        {"TERM while it compiles", SIGTERM, keepsRunning},
                        {"HUP while it compiles", SIGHUP, keepsRunning}};
  std::vector<std::string> before;
  for (const Case& c : cases) {
    Pane& pane =
        StartPane({}, [&](const E2eGameDir& dir) { SourcePatchWithCompiler(dir, c.Compiler); });
    before.push_back(NamesIn(pane.Dir.Path("game/ARENA")));
  }
  for (auto& pane : panes_) {
    ASSERT_TRUE(WaitForMainScreen(pane->Tmux));
    ASSERT_EQ(RowStarting(pane->Tmux, " NAME: \"ARENA\""), 12);
    pane->Tmux.SendKeys({"Enter"});
  }
  for (auto& pane : panes_) {
    ASSERT_TRUE(pane->Tmux.WaitForText("Press any key to continue."));
    pane->Tmux.SendKeys({"Space"});
  }
  for (std::size_t i = 0; i < panes_.size(); ++i) {
    Pane& pane = *panes_[i];
    ASSERT_TRUE(pane.Tmux.WaitUntil(
        [&] {
          return fs::exists(pane.Dir.Path("game/ARENA/qc/PROGS.SRC")) ||
                 fs::exists(pane.Dir.Path("game/ARENA/qc/progs.src"));
        },
        "the sources moved for the compiler"));
    ASSERT_TRUE(pane.Tmux.WaitForText("compiling"));
    ASSERT_EQ(kill(pane.Program(), cases[i].Signal), 0);
  }
  for (std::size_t i = 0; i < panes_.size(); ++i) {
    SCOPED_TRACE(cases[i].Name);
    EXPECT_TRUE(EndedAndRestored(panes_[i]->Tmux, 128 + cases[i].Signal));
    EXPECT_EQ(NamesIn(panes_[i]->Dir.Path("game/ARENA")), before[i]);
  }
}

// A FIFO or a link to /dev/zero under the name of one of the program's files: the program
// neither blocks in the open nor reads without end; the file is one it cannot read.
TEST_F(E2eSignalsTest, NoFileNameHoldsTheProgramUp) {
  struct Case {
    const char* Name;
    std::string File;  // in the game directory
    bool Fifo;         // else a link to /dev/zero
    bool OnEnter;      // read when Enter is pressed on slot 1, else at start
  };
  const Case cases[] = {
      {"a FIFO QUAKE_C.INF at start", "CTF/QUAKE_C.INF", true, false},
      {"QUAKE_C.INF linked to /dev/zero", "CTF/QUAKE_C.INF", false, false},
      {"a FIFO quake_c.dat on Enter", "quake_c.dat", true, true},
      {"quake_c.dat linked to /dev/zero", "quake_c.dat", false, true},
      {"a FIFO PROGS.SRC on Enter (compilation)", "ARENA/PROGS.SRC", true, true},
      {"PROGS.SRC linked to /dev/zero", "ARENA/PROGS.SRC", false, true},
  };
  for (const Case& c : cases) {
    StartPane({}, [&](const E2eGameDir& dir) {
      if (c.File.starts_with("ARENA")) {
        SourcePatchWithCompiler(dir, "exit 0\n");
        fs::remove_all(dir.Path("game/CTF"));  // ARENA in slot 1
      } else if (c.File == "quake_c.dat") {
        dir.WriteParameters("game", "");
      }
      fs::path file = dir.Path("game") / c.File;
      fs::remove(file);
      if (c.Fifo) {
        ASSERT_EQ(mkfifo(file.c_str(), 0644), 0);
      } else {
        fs::create_symlink("/dev/zero", file);
      }
    });
  }
  for (std::size_t i = 0; i < panes_.size(); ++i) {
    if (!cases[i].OnEnter) continue;
    ASSERT_TRUE(WaitForMainScreen(panes_[i]->Tmux));
    panes_[i]->Tmux.SendKeys({"Enter"});
  }
  for (std::size_t i = 0; i < panes_.size(); ++i) {
    SCOPED_TRACE(cases[i].Name);
    EXPECT_TRUE(panes_[i]->Tmux.WaitForText(" File error 5: access denied."));
    EXPECT_TRUE(EndedAndRestored(panes_[i]->Tmux, 5));
  }
}

// The executable replaced (an upgrade) or removed while the program runs: a restart (here
// after a declined delete) starts the program now at its path, or the one PATH finds.
TEST_F(E2eSignalsTest, ARestartTakesTheProgramNowInstalled) {
  struct Case {
    const char* Name;
    bool Removed;
    std::string Started;
  };
  const Case cases[] = {{"replaced", false, "the new program\n"},
                        {"removed", true, "the one on PATH\n"}};
  LaunchOptions options;
  options.Program = "../installed/qova";  // from the game directory
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    StartPane(options, [](const E2eGameDir& dir) {
      dir.MakeDir("installed");
      fs::copy_file(QOVA_BINARY, dir.Path("installed/qova"));
    });
  }
  for (std::size_t i = 0; i < panes_.size(); ++i) {
    SCOPED_TRACE(cases[i].Name);
    Pane& pane = *panes_[i];
    ASSERT_TRUE(WaitForMainScreen(pane.Tmux));
    std::string standIn =
        "echo '" + cases[i].Started.substr(0, cases[i].Started.size() - 1) + "' > ../restart.log\n";
    if (cases[i].Removed) {
      fs::remove(pane.Dir.Path("installed/qova"));
      fs::remove(pane.Dir.Path("bin/qova"));
      pane.Dir.WriteScript("bin/qova", standIn);
    } else {
      pane.Dir.WriteScript("installed/qova.new", standIn);
      fs::rename(pane.Dir.Path("installed/qova.new"), pane.Dir.Path("installed/qova"));
    }
    pane.Tmux.SendKeys({"d"});
    ASSERT_TRUE(pane.Tmux.WaitForRow(21, "  Are you sure [Y/N]?"));
    pane.Tmux.SendKeys({"n"});
    EXPECT_TRUE(
        pane.Tmux.WaitUntil([&] { return pane.Dir.ReadFile("restart.log") == cases[i].Started; },
                            "the restarted program"));
    ASSERT_TRUE(WaitForMainScreen(pane.Tmux));
    pane.Tmux.SendKeys({"Escape"});
    EXPECT_TRUE(EndedAndRestored(pane.Tmux, 1));
  }
}

// A game directory no file can be made in (immutable for root, without write permission
// otherwise) is named in one line with the reason.
TEST_F(E2eSignalsTest, AGameDirectoryThatCannotBeWrittenIsNamed) {
  E2eGameDir dir;
  dir.MakeStandardGame();
  fs::path game = dir.Path("game");
  bool immutable = geteuid() == 0;
  if (immutable) {
    if (std::system(("chattr +i " + ShellQuoted(game.string()) + " 2>/dev/null").c_str()) != 0)
      GTEST_SKIP() << "chattr +i does not work here";
  } else {
    fs::permissions(game, fs::perms::owner_write, fs::perm_options::remove);
  }
  struct Undo {
    std::string Command;
    ~Undo() {
      if (!Command.empty() && std::system(Command.c_str()) != 0) ADD_FAILURE() << Command;
    }
  } undo{immutable ? "chattr -i " + ShellQuoted(game.string())
                   : "chmod u+w " + ShellQuoted(game.string())};

  TmuxSession tmux;
  LaunchOptions options;
  options.ReportModes = true;
  ASSERT_TRUE(tmux.Start(dir.LaunchCommand(options)));
  std::string reason = immutable ? "Operation not permitted" : "Permission denied";
  std::string message =
      " The game directory " + game.string() + " cannot be written: " + reason + ".";
  ASSERT_TRUE(
      tmux.WaitUntil([&] { return RowsInOne(tmux).find(message) != std::string::npos; }, message));
  EXPECT_TRUE(EndedAndRestored(tmux, 5));
  EXPECT_EQ(tmux.JoinedText().find("File "), std::string::npos) << tmux.Dump();
}

// DOS Shell with a SHELL that cannot serve: the program it names and why, then a key, then
// the restart as after any shell.
TEST_F(E2eSignalsTest, AShellThatCannotBeUsedIsNamedBeforeTheRestart) {
  struct Case {
    std::string Shell;
    std::string Message;
  };
  const Case cases[] = {
      {"sh", " The shell sh could not be started: SHELL names no full path."},
      {"/nonexistent/shell",
       " The shell /nonexistent/shell could not be started: No such file or directory."},
      {"/bin/false", " The shell /bin/false ended with exit status 1."}};
  for (const Case& c : cases) {
    LaunchOptions options;
    options.Shell = c.Shell;
    StartPane(options);
  }
  for (auto& pane : panes_) {
    ASSERT_TRUE(WaitForMainScreen(pane->Tmux));
    pane->Tmux.SendKeys({"s"});
  }
  for (std::size_t i = 0; i < panes_.size(); ++i) {
    SCOPED_TRACE(cases[i].Shell);
    TmuxSession& tmux = panes_[i]->Tmux;
    ASSERT_TRUE(tmux.WaitForText(cases[i].Message));
    EXPECT_EQ(RowStarting(tmux, " Press any key to continue."),
              RowStarting(tmux, cases[i].Message) + 1);
    tmux.SendKeys({"Space"});
  }
  for (std::size_t i = 0; i < panes_.size(); ++i) {
    SCOPED_TRACE(cases[i].Shell);
    TmuxSession& tmux = panes_[i]->Tmux;
    ASSERT_TRUE(tmux.WaitUntil(
        [&] { return tmux.ProcessesRunning(QOVA_BINARY) == 2 && IsMainScreen(tmux); },
        "the restarted program"));
    tmux.SendKeys({"Escape"});
  }
  for (auto& pane : panes_) EXPECT_TRUE(EndedAndRestored(pane->Tmux, 0));
}

// A write that meets the file-size limit fails as a write, not as a kill: the old
// description stays, no temporary file is left, the terminal is given back.
TEST_F(E2eSignalsTest, AWriteAtTheFileSizeLimitIsAFileError) {
  if (std::system("command -v prlimit >/dev/null") != 0) GTEST_SKIP() << "prlimit is not installed";
  LaunchOptions options;
  options.Program = "prlimit --fsize=60:60 qova";
  Pane& pane = StartPane(options);
  ASSERT_TRUE(WaitForMainScreen(pane.Tmux));
  pane.Tmux.SendKeys({"i"});
  ASSERT_TRUE(pane.Tmux.WaitForRow(21, "  Enter description :"));
  pane.Tmux.SendText(std::string(60, 'd'));
  pane.Tmux.SendKeys({"Enter"});
  EXPECT_TRUE(pane.Tmux.WaitForText(" File error 31: general failure."));
  EXPECT_TRUE(EndedAndRestored(pane.Tmux, 31));
  EXPECT_EQ(pane.Dir.ReadFile("game/CTF/QUAKE_C.INF"), "Capture the flag\r\n");
  EXPECT_EQ(NamesIn(pane.Dir.Path("game/CTF")), "PROGS.DAT QUAKE_C.INF ");
}

// The terminal closed (its pane killed) while the compiler runs. Under a shell, the kernel's
// SIGHUP goes to the terminal's foreground group (the compiler's) when the shell ends, and the
// program takes the hang-up as its own SIGHUP; as the session leader, the program has the
// kernel's SIGHUP itself (SI_KERNEL). Either way the compiler ends, the sources go back into the
// patch, DOSBox's private directory goes from TMPDIR, and the program ends with 128 + SIGHUP
// (seen where a shell above it outlives the terminal).
TEST_F(E2eSignalsTest, ClosingTheTerminalDuringACompilationPutsTheSourcesBack) {
  struct Case {
    const char* Name;
    bool Dos;     // the compiler a DOS program in DOSBox, else a native stand-in
    bool Leader;  // the program leads the terminal's session, else a shell above it does
  };
  const Case cases[] = {{"a native compiler under a shell", false, false},
                        {"a DOS compiler in DOSBox under a shell", true, false},
                        {"a native compiler, the program the session leader", false, true}};
  bool dosReady = std::system("command -v dosbox >/dev/null && command -v nasm >/dev/null") == 0;
  std::vector<const Case*> tried;
  std::vector<std::string> before;
  for (const Case& c : cases) {
    if (c.Dos && !dosReady) continue;
    LaunchOptions options;
    options.OutlivesTerminal = !c.Leader;
    options.Program = c.Leader ? "exec env TMPDIR=\"$HOME/../tmp\" qova" : "qova";
    options.Environment = c.Leader ? "" : "TMPDIR=\"$HOME/../tmp\"";
    Pane& pane = StartPane(options, [&](const E2eGameDir& dir) {
      dir.MakeDir("tmp");
      // The compilers leave their traces in the patch directory, the only place they may write.
      SourcePatchWithCompiler(dir, "echo $$ > ../compiler.pid\necho compiling\nexec sleep 60\n");
      if (!c.Dos) return;
      std::string build =
          "nasm -f bin -DEXE -DLOOP '-DRECORD=\"..\\RECORD.TXT\"' -o " +
          ShellQuoted(dir.Path("game/QCCDOS.EXE").string()) + " " +
          ShellQuoted(std::string(QOVA_SOURCE_DIR) + "/tests/fixtures/dos/args.asm");
      ASSERT_EQ(std::system(build.c_str()), 0);
    });
    tried.push_back(&c);
    before.push_back(NamesIn(pane.Dir.Path("game/ARENA")));
  }
  for (auto& pane : panes_) {
    ASSERT_TRUE(WaitForMainScreen(pane->Tmux));
    pane->Tmux.SendKeys({"Enter"});
  }
  for (auto& pane : panes_) {
    ASSERT_TRUE(pane->Tmux.WaitForText("Press any key to continue."));
    pane->Tmux.SendKeys({"Space"});
  }
  std::vector<pid_t> compilers, programs;
  for (std::size_t i = 0; i < panes_.size(); ++i) {
    Pane& pane = *panes_[i];
    ASSERT_TRUE(pane.Tmux.WaitUntil(
        [&] {
          return tried[i]->Dos ? fs::exists(pane.Dir.Path("game/ARENA/RECORD.TXT"))
                               : NumberIn(pane.Dir, "game/ARENA/compiler.pid") != 0;
        },
        "the compiler's start"));
    compilers.push_back(tried[i]->Dos ? 0 : NumberIn(pane.Dir, "game/ARENA/compiler.pid"));
    programs.push_back(compilers.back() != 0 ? ParentOf(compilers.back()) : 0);
    pane.Tmux.KillPane();
  }
  for (std::size_t i = 0; i < panes_.size(); ++i) {
    SCOPED_TRACE(tried[i]->Name);
    Pane& pane = *panes_[i];
    for (pid_t process : {compilers[i], programs[i]}) {
      if (process != 0) {
        EXPECT_TRUE(pane.Tmux.WaitUntil([&] { return !ProcessExists(process); },
                                        "the end of process " + std::to_string(process)));
      }
    }
    if (!tried[i]->Leader) {
      EXPECT_TRUE(pane.Tmux.WaitUntil([&] { return pane.Dir.ReadFile("status.txt") == "129\n"; },
                                      "the exit status 129"))
          << pane.Dir.ReadFile("status.txt");
    }
    for (const char* trace : {"game/ARENA/compiler.pid", "game/ARENA/RECORD.TXT"})
      fs::remove(pane.Dir.Path(trace));
    EXPECT_EQ(NamesIn(pane.Dir.Path("game/ARENA")), before[i]);
    EXPECT_EQ(NamesIn(pane.Dir.Path("tmp")), "");
  }
  if (!dosReady) GTEST_SKIP() << "dosbox or nasm is not installed: the DOSBox case did not run";
}

// Starts an interactive bash in the tmux terminal, in the game directory with the program on
// PATH and HOME the test's own; its prompt is "bash$ ".
::testing::AssertionResult StartInteractiveBash(TmuxSession& tmux, const E2eGameDir& dir) {
  ::testing::AssertionResult started =
      tmux.Start("cd " + ShellQuoted(dir.Path("game").string()) +
                 " && PATH=" + ShellQuoted(dir.Path("bin").string()) +
                 ":$PATH HOME=" + ShellQuoted(dir.Path("home").string()) +
                 " PS1='bash$ ' exec bash --norc --noprofile -i");
  if (!started) return started;
  return tmux.WaitForText("bash$ ");
}

// Runs the program from the interactive bash; afterwards bash prints "status=<exit status>"
// and "modes-as-before" when the terminal's modes (stty -g) are those from before.
void RunFromBash(const TmuxSession& tmux, const std::string& variables) {
  tmux.SendText(
      "before=$(stty -g); " + variables +
      " qova; echo \"status=$?\"; [ \"$(stty -g)\" = \"$before\" ] && echo modes-as-before");
  tmux.SendKeys({"Enter"});
}

// TERM or HUP to the program, started from an interactive bash, while its DOS shell or a game
// runs: the shell or the game and all its group end, then the program, with 128 + n; it is
// never left "Stopped" by SIGTTOU for a terminal the other group held, and the terminal's modes
// are those from before. The game is a wrapper whose own child must end with it.
TEST_F(E2eSignalsTest, ASignalWhileTheShellOrAGameRunsUnderAnInteractiveShell) {
  struct Case {
    const char* Name;
    int Signal;
    std::string Shell;  // the DOS shell runs this shell; empty: the game runs
    std::string Game;   // the wrapper game's body
  };
  const std::string waitsForItsChild = "sleep 300 &\necho $! > ../child.pid\nwait\n";
  const std::string childInFront = "sh -c 'echo $$ > ../child.pid; exec sleep 300'\n";
  const Case cases[] = {
      {"TERM while sh runs", SIGTERM, "/bin/sh", ""},
      {"HUP while sh runs", SIGHUP, "/bin/sh", ""},
      {"TERM while bash runs", SIGTERM, "/bin/bash", ""},
      {"HUP while bash runs", SIGHUP, "/bin/bash", ""},
      {"TERM while the game waits for its child", SIGTERM, "", waitsForItsChild},
      {"HUP while the game waits for its child", SIGHUP, "", waitsForItsChild},
      {"TERM while the game runs its child in front", SIGTERM, "", childInFront},
      {"HUP while the game runs its child in front", SIGHUP, "", childInFront},
  };
  for (const Case& c : cases) {
    panes_.push_back(std::make_unique<Pane>());
    Pane& pane = *panes_.back();
    pane.Dir.MakeStandardGame();
    pane.Dir.WriteParameters("game", "");
    pane.Dir.WriteScript("game/QUAKE.EXE", "echo $$ > ../game.pid\n" + c.Game);
    ASSERT_TRUE(StartInteractiveBash(pane.Tmux, pane.Dir));
    RunFromBash(pane.Tmux, "SHELL=" + (c.Shell.empty() ? "/bin/sh" : c.Shell));
  }
  for (std::size_t i = 0; i < panes_.size(); ++i) {
    ASSERT_TRUE(WaitForMainScreen(panes_[i]->Tmux));
    panes_[i]->Tmux.SendKeys({cases[i].Shell.empty() ? "Enter" : "s"});
  }
  std::vector<pid_t> ending;  // the processes that must end with the program
  for (std::size_t i = 0; i < panes_.size(); ++i) {
    SCOPED_TRACE(cases[i].Name);
    Pane& pane = *panes_[i];
    pid_t program = pane.Program();
    if (cases[i].Shell.empty()) {
      ASSERT_TRUE(pane.Tmux.WaitUntil([&] { return NumberIn(pane.Dir, "child.pid") != 0; },
                                      "the game's child"));
      ending.push_back(NumberIn(pane.Dir, "game.pid"));
      ending.push_back(NumberIn(pane.Dir, "child.pid"));
    } else {  // the shell's prompt below the hint
      ASSERT_TRUE(pane.Tmux.WaitUntil(
          [&] { return pane.Tmux.Row(8).starts_with(" Type 'EXIT'") && !pane.Tmux.Row(9).empty(); },
          "the shell's prompt"));
      std::vector<pid_t> shell = ChildrenOf(program);
      ASSERT_EQ(shell.size(), 1u);
      ending.push_back(shell[0]);
      ending.push_back(0);
    }
    ASSERT_EQ(kill(program, cases[i].Signal), 0);
  }
  for (std::size_t i = 0; i < panes_.size(); ++i) {
    SCOPED_TRACE(cases[i].Name);
    TmuxSession& tmux = panes_[i]->Tmux;
    EXPECT_TRUE(tmux.WaitForText("status=" + std::to_string(128 + cases[i].Signal)));
    EXPECT_TRUE(tmux.WaitForText("modes-as-before"));
    EXPECT_EQ(tmux.JoinedText().find("Stopped"), std::string::npos) << tmux.Dump();
    for (std::size_t k = 2 * i; k < 2 * i + 2; ++k)
      if (ending[k] != 0) {
        pid_t process = ending[k];
        EXPECT_TRUE(tmux.WaitUntil([&] { return !ProcessExists(process); },
                                   "the end of process " + std::to_string(process)));
      }
  }
}

// Ctrl-Z typed while the game has the terminal stops the game and the program (bash says
// "Stopped"); bg leaves the terminal with bash (which reads the next line), so the game stops
// again at its read, and the program with it; fg
// continues both, the game has the terminal again and reads what is typed, and after the
// farewell's key the program ends as usual with the terminal's modes as before.
TEST_F(E2eSignalsTest, CtrlZWhileTheGameRunsStopsBothAndFgContinuesThem) {
  E2eGameDir dir;
  dir.MakeStandardGame();
  dir.WriteParameters("game", "");
  dir.WriteScript("game/QUAKE.EXE",
                  "echo $$ > ../game.pid\nread line\necho \"got $line\" > ../game.said\n");
  TmuxSession tmux;
  ASSERT_TRUE(StartInteractiveBash(tmux, dir));
  tmux.SendText("before=$(stty -g); qova");
  tmux.SendKeys({"Enter"});
  ASSERT_TRUE(WaitForMainScreen(tmux));
  tmux.SendKeys({"Enter"});
  ASSERT_TRUE(tmux.WaitUntil([&] { return NumberIn(dir, "game.pid") != 0; }, "the game's start"));
  pid_t game = NumberIn(dir, "game.pid");
  tmux.SendKeys({"C-z"});
  ASSERT_TRUE(tmux.WaitForText("Stopped"));
  EXPECT_EQ(ProcessState(game), 'T');
  // Continued in the background, the game stops at its read and the program with it; bash
  // keeps the terminal and reads the next line.
  tmux.SendText("bg");
  tmux.SendKeys({"Enter"});
  ASSERT_TRUE(tmux.WaitForText("qova &"));
  pid_t program = ParentOf(game);
  ASSERT_TRUE(tmux.WaitUntil(
      [&] { return ProcessState(game) == 'T' && ProcessState(program) == 'T'; }, "the stop again"));
  tmux.SendText("fg; echo \"status=$?\"; [ \"$(stty -g)\" = \"$before\" ] && echo modes-as-before");
  tmux.SendKeys({"Enter"});
  ASSERT_TRUE(tmux.WaitUntil([&] { return ProcessState(game) == 'S'; }, "the game continued"));
  tmux.SendText("hello");
  tmux.SendKeys({"Enter"});
  EXPECT_TRUE(tmux.WaitUntil([&] { return dir.ReadFile("game.said") == "got hello\n"; },
                             "the game's line"));
  tmux.SendKeys({"Space"});  // the farewell's key
  EXPECT_TRUE(tmux.WaitForText("status=1"));
  EXPECT_TRUE(tmux.WaitForText("modes-as-before"));
}

// A restart that cannot start (the program gone from its path and from PATH), after the DOS
// shell or after a description was written, says so and ends the run as a failure. The shell
// is a stand-in that removes the program and ends at once, so no typed line races its start.
TEST_F(E2eSignalsTest, ARestartThatCannotStartEndsWithExitCode1) {
  struct Case {
    const char* Name;
    const char* Key;
    const char* Prompt;  // for a command that reads a line: the text shown as it waits for it
    const char* Line;
  };
  const Case cases[] = {
      {"after the DOS shell", "s", nullptr, nullptr},
      {"after a description", "i", "Enter description", "notes"},
  };
  for (const Case& tried : cases) {
    SCOPED_TRACE(tried.Name);
    panes_.push_back(std::make_unique<Pane>());
    Pane& pane = *panes_.back();
    pane.Dir.MakeStandardGame();
    pane.Dir.MakeDir("installed");
    fs::copy_file(QOVA_BINARY, pane.Dir.Path("installed/qova"));
    pane.Dir.WriteScript("gone.sh", "rm -f '" + pane.Dir.Path("installed/qova").string() + "' '" +
                                        pane.Dir.Path("bin/qova").string() + "'\nexit 0\n");
    LaunchOptions options;
    options.Program = "../installed/qova";
    options.Shell = pane.Dir.Path("gone.sh").string();
    options.ReportModes = true;
    ASSERT_TRUE(pane.Tmux.Start(pane.Dir.LaunchCommand(options)));
    ASSERT_TRUE(WaitForMainScreen(pane.Tmux));
    pane.Tmux.SendKeys({tried.Key});
    if (tried.Prompt != nullptr) {
      ASSERT_TRUE(pane.Tmux.WaitForText(tried.Prompt));
      fs::remove(pane.Dir.Path("installed/qova"));
      fs::remove(pane.Dir.Path("bin/qova"));
      pane.Tmux.SendText(tried.Line);
      pane.Tmux.SendKeys({"Enter"});
    }
    EXPECT_TRUE(pane.Tmux.WaitForText("Bad command or file name"));
    EXPECT_TRUE(EndedAndRestored(pane.Tmux, 1));
  }
}

}  // namespace
