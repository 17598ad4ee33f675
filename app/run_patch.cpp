// The --run option: the patch found by its name, the console as lines on standard output, and
// the launch.
#include "app/run_patch.h"

#include <termios.h>
#include <unistd.h>

#include <csignal>

#include "frame/program_state.h"
#include "launch/game_launch.h"
#include "platform/console/console.h"
#include "platform/dos/dos_path.h"
#include "platform/files/descriptor_write.h"
#include "platform/process/ending_signals.h"
#include "platform/process/foreground_group.h"
#include "platform/process/program_end.h"

namespace {

// The line being written to standard output: written out at its end, before a program starts
// and when the run ends.
LongText PendingLine;
// The terminal's modes at the start, put back after the game (one that a signal ended may
// leave them changed); Saved false when standard input is no terminal.
struct {
  bool Saved = false;
  termios Modes{};
} StartModes;

// Writes what the line holds so far.
void FlushLine() {
  if (PendingLine.Empty()) return;
  // A reader gone away loses the messages, not the run: the game still starts.
  (void)WriteAll(STDOUT_FILENO, PendingLine.View());
  PendingLine.Clear();
}

// Ends the line: its trailing blanks (the screen's padding) dropped.
void EndLine() {
  std::string_view line = PendingLine.View();
  std::size_t end = line.find_last_not_of(' ');
  PendingLine.Assign(line.substr(0, end == std::string_view::npos ? 0 : end + 1));
  PendingLine.Append('\n');
  FlushLine();
}

// The console's bytes as lines: CR dropped, LF ends a line, backspace takes a character back,
// other control codes left out (a glyph's drawn as "?").
void EchoLine(std::string_view bytes, bool glyphs) {
  for (char c : bytes) {
    auto byte = static_cast<unsigned char>(c);
    if (glyphs && (byte < 0x20 || byte == 0x7f)) c = '?';
    if (glyphs || byte >= 0x20 || c == '\t') {
      if (PendingLine.Full()) FlushLine();
      PendingLine.Append(c);
    } else if (c == '\n') {
      EndLine();
    } else if (c == '\b') {
      PendingLine.DropLast();
    }
  }
}

void NoPresent() {}
void NoPause(int) {}
void NoBell() {}

// A key wait answers at once, as if Enter were pressed; nothing once an ending signal came.
std::optional<KeyPress> EnterAtOnce() {
  if (EndingSignalNoted() != 0) return std::nullopt;
  return KeyPress{13, false, false};
}

// Before a program starts: what was written so far goes out first.
void BeforeProgram() { FlushLine(); }

// After a program: the terminal's modes as they were at the start, when it is ours again.
void AfterProgram() {
  if (StartModes.Saved && HoldsTerminal())
    (void)tcsetattr(STDIN_FILENO, TCSADRAIN, &StartModes.Modes);  // no terminal left: no modes
}

const ConsoleHost kLineConsole{NoPresent,     EnterAtOnce,  NoPause, NoBell,
                               BeforeProgram, AfterProgram, EchoLine};

// Ctrl-C while this process has the terminal (not while the game has it) is the break: the
// run ends at its next write or wait, the sources of a compilation put back on the way.
void OnInterrupt(int) { RequestBreak(); }

void CatchInterrupt() {
  struct sigaction interrupt {};
  interrupt.sa_handler = OnInterrupt;
  sigemptyset(&interrupt.sa_mask);
  sigaction(SIGINT, &interrupt, nullptr);
}

// The patch in the slot the main screen gives it (a patch beyond the eighth in the last one)
// and highlighted; its sources flagged for compilation when it holds them.
void SelectListed(const ListedDirectory& patch, bool overrideMode) {
  ResetProgramState();
  State.OverrideMode = overrideMode ? 1 : 0;
  State.SelectedSlot = static_cast<std::int16_t>(patch.Slot != 0 ? patch.Slot : kPatchSlots);
  PatchSlot& slot = SelectedPatch();
  slot.DirName.Assign(patch.Name);
  slot.CompileFlag = patch.Judgement.Kind == PatchKind::Sources ? 1 : 0;
}

}  // namespace

std::optional<ListedDirectory> FindPatchToRun(std::string_view name, bool checkSources,
                                              bool& readable) {
  std::vector<std::string> names;
  readable = ListGameDirectories(names);
  std::size_t match = names.size();
  for (std::size_t i = 0; i < names.size() && match == names.size(); ++i)
    if (names[i] == name) match = i;
  for (std::size_t i = 0; i < names.size() && match == names.size(); ++i)
    if (SameFolded(names[i], name)) match = i;
  if (match == names.size()) return std::nullopt;
  return JudgeListed(names[match], static_cast<int>(match + 1), checkSources);
}

int RunListedPatch(const ListedDirectory& patch, const ProgramArguments& parameters,
                   bool overrideMode) {
  StartModes.Saved = tcgetattr(STDIN_FILENO, &StartModes.Modes) == 0;
  StartConsole(kLineConsole);
  CatchEndingSignals(nullptr);
  CatchInterrupt();
  SelectListed(patch, overrideMode);
  int status = 1;
  try {
    status = LaunchFromCommandLine(parameters);
  } catch (const ProgramEnd& end) {
    status = end.ExitCode;
  }
  FlushLine();
  if (int signal = EndingSignalNoted(); signal != 0) status = 128 + signal;
  return status;
}
