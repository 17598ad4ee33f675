// End-to-end tests of --run in a real terminal (tmux): the game gets the terminal and the
// program takes it back with its modes as they were, whatever ended the game, and the exit
// status is the game's, 128 + n for a signal. The cases run side by side, each in a terminal
// and game directory of its own.
#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/e2e_game_dir.h"
#include "tests/tmux_session.h"

namespace {

// A game that changes the terminal's modes and is then ended: by a signal it sends itself, by
// one sent to the program, or by Ctrl-C typed at the terminal it was handed.
struct Case {
  const char* Label;
  const char* Game;       // the stand-in QUAKE.EXE's body
  bool SignalTheProgram;  // SIGTERM to the program once the game has noted its process
  bool TypeBreak;         // Ctrl-C typed once the game has noted its process
  int ExitCode;
};

const Case kCases[] = {
    {"killed", "stty raw -echo\nkill -KILL $$\n", false, false, 128 + SIGKILL},
    {"terminated through the program", "stty -echo -icanon\necho $$ > ../game.pid\nexec sleep 60\n",
     true, false, 128 + SIGTERM},
    {"Ctrl-C", "stty -echo\necho $$ > ../game.pid\nexec sleep 60\n", false, true, 128 + SIGINT},
    {"its own status", "stty raw\nexit 42\n", false, false, 42},
};

struct Pane {
  E2eGameDir Dir;
  TmuxSession Tmux;
};

TEST(E2eRunTest, TheTerminalComesBackAsItWasAndTheStatusIsTheGames) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  std::vector<std::unique_ptr<Pane>> panes;
  for (const Case& c : kCases) {
    panes.push_back(std::make_unique<Pane>());
    Pane& pane = *panes.back();
    pane.Dir.MakeStandardGame();
    pane.Dir.WriteScript("game/QUAKE.EXE", c.Game);
    LaunchOptions options;
    options.Arguments = "--run ctf";
    options.ReportModes = true;
    ASSERT_TRUE(pane.Tmux.Start(pane.Dir.LaunchCommand(options))) << c.Label;
  }
  for (std::size_t i = 0; i < panes.size(); ++i) {
    const Case& c = kCases[i];
    Pane& pane = *panes[i];
    if (c.SignalTheProgram || c.TypeBreak) {
      ASSERT_TRUE(pane.Tmux.WaitUntil([&] { return pane.Dir.ReadFile("game.pid").ends_with("\n"); },
                                      "the game's start"))
          << c.Label;
    }
    if (c.SignalTheProgram) {
      std::vector<int> programs = pane.Tmux.Processes(QOVA_BINARY);
      ASSERT_EQ(programs.size(), 1u) << c.Label;
      kill(programs.front(), SIGTERM);
    }
    if (c.TypeBreak) pane.Tmux.SendKeys({"C-c"});
    std::string report = "exit=" + std::to_string(c.ExitCode) + " modes kept";
    EXPECT_TRUE(pane.Tmux.WaitForText(report)) << c.Label << "\n" << pane.Tmux.Dump();
    EXPECT_TRUE(pane.Tmux.WaitForText(" Now executing Quake with CTF patch ...")) << c.Label;
  }
}

}  // namespace
