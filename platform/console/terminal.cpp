// The terminal host: the glue between the console, the renderer and the key decoder on a
// real terminal. It puts the terminal into a raw-ish mode (no line editing, no echo, no flow
// control; Ctrl-C still raises SIGINT, which is Ctrl-Break), writes what the renderer makes at
// each Present, reads keys with poll and an escape timeout, and gives the terminal back on
// every way out, signals included. SIGTSTP gives the terminal back and stops; SIGCONT takes
// it again and redraws the whole screen. The alternate screen is never used: the program's last
// screen stays visible after it ends, with the shell's prompt at the program's cursor.
// Bracketed paste is on while the program has the terminal (where the terminal has the mode),
// so a paste arrives as text; it is off while another program has it and after the end. With
// NO_COLOR set the terminal is drawn as one without colours.
#include "platform/console/terminal.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/console/console.h"
#include "platform/console/key_decoder.h"
#include "platform/console/monotonic_clock.h"
#include "platform/console/renderer.h"
#include "platform/console/terminfo.h"
#include "platform/files/descriptor_write.h"
#include "platform/process/ending_signals.h"
#include "platform/process/foreground_group.h"

namespace {

constexpr int kCursorReportTimeMs = 100;  // how long to wait for a cursor position report
constexpr int kInputChunk = 256;
constexpr int kChildStopTimeMs = 1000;  // how long a stop waits for a child program's stop
constexpr int kShortPauseMs = 50;       // pauses slept through (a signal is seen when it ends)

struct TerminalHost {
  bool Started = false;
  termios Original{};  // the terminal's modes as found; fixed once started
  Renderer Draw;
  KeyDecoder Decoder;
  std::string Out;  // bytes for the terminal, written at each Present
  // What the restore bytes were last made for (window size and cursor): they change only
  // with these, so most presents keep them as they are.
  int RestoreWidth = -1, RestoreHeight = -1, RestoreColumn = -1, RestoreRow = -1;
};
TerminalHost Terminal;

volatile std::sig_atomic_t InterruptSeen = 0;
volatile std::sig_atomic_t ResizeSeen = 0;
volatile std::sig_atomic_t ContinueSeen = 0;  // continued after a stop: take the terminal again
volatile std::sig_atomic_t Suspended = 0;     // another program has the terminal

// The bytes that give the terminal back, for the signal handlers: two buffers, the one in
// use named by RestoreIndex, so a handler never reads one that is being rewritten.
constexpr std::size_t kRestoreCapacity = 256;
char RestoreBuffers[2][kRestoreCapacity];
volatile std::sig_atomic_t RestoreLengths[2] = {0, 0};
volatile std::sig_atomic_t RestoreIndex = 0;

// True once an ending signal has arrived: it cuts a write the terminal holds up (output
// stopped) short.
bool EndingSignalArrived() { return EndingSignalNoted() != 0; }

// Writes all the bytes to the terminal, going on after interruptions (async-signal-safe).
void WriteToTerminal(const char* data, std::size_t length) {
  WriteAll(STDOUT_FILENO, std::string_view(data, length), EndingSignalArrived);
}

void WriteToTerminal(const std::string& bytes) { WriteToTerminal(bytes.data(), bytes.size()); }

// Sends what the renderer has written.
void Flush() {
  WriteToTerminal(Terminal.Out);
  Terminal.Out.clear();
}

// Rewrites the restore bytes for the model as it now is, when the size or cursor changed.
void UpdateRestoreBytes() {
  if (Terminal.RestoreWidth == Terminal.Draw.Width &&
      Terminal.RestoreHeight == Terminal.Draw.Height &&
      Terminal.RestoreColumn == Screen.CursorColumn && Terminal.RestoreRow == Screen.CursorRow)
    return;
  Terminal.RestoreWidth = Terminal.Draw.Width;
  Terminal.RestoreHeight = Terminal.Draw.Height;
  Terminal.RestoreColumn = Screen.CursorColumn;
  Terminal.RestoreRow = Screen.CursorRow;
  int next = 1 - RestoreIndex;
  std::size_t length = RenderRestore(Terminal.Draw, Screen, RestoreBuffers[next], kRestoreCapacity);
  RestoreLengths[next] = static_cast<std::sig_atomic_t>(length);
  // The bytes are in place before a handler can be told to use them.
  std::atomic_signal_fence(std::memory_order_release);
  RestoreIndex = next;
}

// Gives the terminal back from a signal handler: only async-signal-safe calls. A child
// program's group that has the terminal gives it up first, or setting the modes would stop
// this process (SIGTTOU). A terminal that is gone refuses the writes (EIO) and that is all.
void RestoreFromSignal() {
  TakeTerminalBack();
  int index = RestoreIndex;
  WriteToTerminal(RestoreBuffers[index], static_cast<std::size_t>(RestoreLengths[index]));
  tcsetattr(STDIN_FILENO, TCSANOW, &Terminal.Original);
}

// Ctrl-C: Ctrl-Break for the console, and a wake-up for a key wait.
void OnInterrupt(int) {
  InterruptSeen = 1;
  RequestBreak();
}

// The window changed size: redraw at the next chance.
void OnResize(int) { ResizeSeen = 1; }

// Continued (after a stop of any kind): take the terminal again at the next chance.
void OnContinue(int) { ContinueSeen = 1; }

// Sets a signal's disposition.
void SetHandler(int signal, void (*handler)(int), int flags = 0) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
}

void OnStop(int);

// Stops this process as SIGTSTP's default action does; returns once it is continued.
void StopHere() {
  SetHandler(SIGTSTP, SIG_DFL);
  std::raise(SIGTSTP);  // the handler runs with SA_NODEFER: the stop comes at once
  SetHandler(SIGTSTP, OnStop, SA_NODEFER);
}

// Waits, a bounded time, until the program stopped or ended (it stays waitable).
void WaitUntilStopped(pid_t child) {
  for (int waited = 0; waited < kChildStopTimeMs; waited += 10) {
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(child), &info, WSTOPPED | WEXITED | WNOHANG | WNOWAIT) !=
            0 ||
        info.si_pid != 0)
      return;
    timespec tick{0, 10 * 1000000L};
    nanosleep(&tick, nullptr);
  }
}

// SIGTSTP: the terminal back as found (modes, cursor, colours), then the stop; once continued,
// the next wait takes the terminal again. While another program has the terminal, that
// program is stopped first (the terminal sent it the same signal when Ctrl-Z was typed there)
// and continued with this one.
void OnStop(int) {
  int savedErrno = errno;
  pid_t child = RunningChild();
  if (Suspended && child > 0) {
    SignalRunningChild(SIGTSTP);
    WaitUntilStopped(child);
    StopHere();
    HandTerminalAgain();  // continued with the terminal in this process's group
    SignalRunningChild(SIGCONT);
  } else {
    if (!Suspended) RestoreFromSignal();
    StopHere();
    ContinueSeen = 1;
  }
  errno = savedErrno;
}

// The program's signal handlers, for its own time on the terminal.
void InstallHandlers() {
  CatchEndingSignals(RestoreFromSignal);
  SetHandler(SIGINT, OnInterrupt);
  SetHandler(SIGWINCH, OnResize);
  SetHandler(SIGTSTP, OnStop, SA_NODEFER);
  SetHandler(SIGCONT, OnContinue);
}

// The default dispositions back, as the program found them.
void RemoveHandlers() {
  ReleaseEndingSignals();
  for (int signal : {SIGINT, SIGWINCH, SIGTSTP, SIGCONT}) SetHandler(signal, SIG_DFL);
}

// Keys arrive one by one without echo or line editing, flow control is off (Ctrl-S and
// Ctrl-Q are keys), Ctrl-C raises SIGINT, Ctrl-\ and Ctrl-Z are keys. Output is as found.
void EnterRawMode() {
  termios raw = Terminal.Original;
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP | PARMRK);
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
  raw.c_lflag |= ISIG;
  raw.c_cc[VINTR] = 3;
  raw.c_cc[VQUIT] = _POSIX_VDISABLE;
  raw.c_cc[VSUSP] = _POSIX_VDISABLE;
  raw.c_cc[VMIN] = 1;  // read only after poll: it then returns what has arrived
  raw.c_cc[VTIME] = 0;
  tcsetattr(STDIN_FILENO, TCSADRAIN, &raw);
}

// The terminal's size, 80 x 25 when it does not say.
void TakeWindowSize() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    ResizeRenderer(Terminal.Draw, size.ws_col, size.ws_row);
  } else {
    ResizeRenderer(Terminal.Draw, kScreenColumns, kScreenRows);
  }
}

enum class Wake { Input, Timeout, Signal, Failed };

// Whether a signal has come that a wait ends for.
bool SignalWaiting() {
  return InterruptSeen || ResizeSeen || ContinueSeen || EndingSignalNoted() != 0;
}

// Waits for a key byte (when watchInput is set), a signal, or the end of timeoutMs (-1: no
// end). The signals are blocked between the check of their flags and the wait, so none is
// missed.
Wake WaitFor(bool watchInput, int timeoutMs) {
  static const sigset_t block = [] {
    sigset_t signals = EndingSignalSet();
    for (int signal : {SIGINT, SIGWINCH, SIGTSTP, SIGCONT}) sigaddset(&signals, signal);
    return signals;
  }();
  sigset_t previous;
  sigprocmask(SIG_BLOCK, &block, &previous);
  if (SignalWaiting()) {
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    return Wake::Signal;
  }
  pollfd input{STDIN_FILENO, POLLIN, 0};
  timespec limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000000L};
  int ready = ppoll(&input, watchInput ? 1 : 0, timeoutMs < 0 ? nullptr : &limit, &previous);
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  if (ready < 0) return errno == EINTR ? Wake::Signal : Wake::Failed;
  return ready == 0 ? Wake::Timeout : Wake::Input;
}

// Reads what has arrived into the decoder; false when the terminal is gone.
bool ReadInput() {
  char bytes[kInputChunk];
  ssize_t count = read(STDIN_FILENO, bytes, sizeof bytes);
  if (count < 0) return errno == EINTR || errno == EAGAIN;
  if (count == 0) return false;
  FeedBytes(Terminal.Decoder, std::string_view(bytes, static_cast<std::size_t>(count)), NowMs());
  return true;
}

// After a stop: the program's modes again and the whole screen redrawn (the shell has used
// the terminal meanwhile, and its size may have changed).
void TakeTerminalAgain() {
  ContinueSeen = 0;
  EnterRawMode();
  ForgetTerminal(Terminal.Draw);
  ResizeSeen = 1;  // the size read again, the terminal cleared and every cell drawn
}

// Shows the model, redrawn whole after a resize.
void HostPresent() {
  if (ResizeSeen) {
    ResizeSeen = 0;
    TakeWindowSize();
  }
  RenderModel(Terminal.Draw, Screen, TakeDamage(Screen), Terminal.Out);
  Flush();
  UpdateRestoreBytes();
}

// True while the terminal shows the "too small" notice instead of the screen.
bool NoticeShowing() {
  return Terminal.Draw.Width < kScreenColumns || Terminal.Draw.Height < kScreenRows;
}

// How long a key wait may last before the decoder must be told the time (-1: no end).
int KeyWaitMs() {
  std::optional<long long> deadline = KeyDeadline(Terminal.Decoder);
  if (!deadline) return -1;
  return static_cast<int>(std::clamp(*deadline - NowMs(), 0LL, 60000LL));
}

// Waits for a whole key; nothing when Ctrl-Break or an ending signal came first. Keys typed
// while the notice hides the screen are dropped: nobody can see what they would do.
std::optional<KeyPress> HostWaitKey() {
  for (;;) {
    if (EndingSignalNoted() != 0) return std::nullopt;  // no key runs a command any more
    if (ContinueSeen) TakeTerminalAgain();
    if (ResizeSeen) HostPresent();
    if (std::optional<KeyPress> key = TakeKey(Terminal.Decoder)) {
      if (NoticeShowing()) continue;
      return key;
    }
    if (InterruptSeen) {
      InterruptSeen = 0;
      return std::nullopt;
    }
    Wake wake = WaitFor(true, KeyWaitMs());
    if (wake == Wake::Timeout) FeedTime(Terminal.Decoder, NowMs());
    bool gone = wake == Wake::Failed || (wake == Wake::Input && !ReadInput());
    if (gone) return std::nullopt;  // no more keys will come: end as Ctrl-Break does
  }
}

// Sleeps the time out unless a signal has come or comes meanwhile. Unlike WaitFor it leaves
// the signals unblocked, so one that comes between the check and the sleep is seen only when
// the sleep ends: for the short pauses it serves, that is soon enough, and it costs a call to
// the system instead of three.
Wake Sleep(int milliseconds) {
  if (SignalWaiting()) return Wake::Signal;
  timespec time{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  if (nanosleep(&time, nullptr) != 0) return errno == EINTR ? Wake::Signal : Wake::Failed;
  return Wake::Timeout;
}

// Waits the time out, redrawing on a resize; Ctrl-Break or an ending signal cuts it short.
// A signal that comes during a short pause is seen at once, or at most kShortPauseMs late.
void HostPause(int milliseconds) {
  long long end = NowMs() + milliseconds;
  for (long long left = milliseconds; left > 0; left = end - NowMs()) {
    int time = static_cast<int>(left);
    Wake wake = time <= kShortPauseMs ? Sleep(time) : WaitFor(false, time);
    if (wake == Wake::Timeout || wake == Wake::Failed) return;
    if (InterruptSeen) {  // Ctrl-Break: the console ends the program after the pause
      InterruptSeen = 0;
      return;
    }
    if (EndingSignalNoted() != 0) return;
    if (ContinueSeen) TakeTerminalAgain();
    if (ResizeSeen) HostPresent();
  }
}

// Sounds the terminal's bell.
void HostBell() { WriteToTerminal(Terminal.Draw.Caps.Bell); }

// Asks the terminal where its cursor is and puts the model's cursor there (within the
// model). A terminal that does not answer in time leaves the cursor where it was; its late
// answer is still taken as a report, not as a key.
void TakeCursorFromTerminal() {
  if (Terminal.Draw.Caps.RequestCursor.empty()) return;
  AwaitCursorReport(Terminal.Decoder);
  WriteToTerminal(Terminal.Draw.Caps.RequestCursor);
  long long end = NowMs() + kCursorReportTimeMs;
  for (long long left = kCursorReportTimeMs; left > 0 && !CursorReportArrived(Terminal.Decoder);
       left = end - NowMs()) {
    Wake wake = WaitFor(true, static_cast<int>(left));
    if (wake == Wake::Timeout || wake == Wake::Failed) break;
    if (wake == Wake::Input && !ReadInput()) break;
    if (wake == Wake::Signal && (InterruptSeen || ResizeSeen || EndingSignalNoted() != 0)) break;
  }
  std::optional<CursorReport> report = TakeArrivedCursorReport(Terminal.Decoder);
  if (!report) return;
  ModelMoveCursor(Screen, std::clamp(report->Column, 1, kScreenColumns),
                  std::clamp(report->Row, 1, kScreenRows));
}

// Hands the terminal to a child program: cursor and colours where the model has them, the
// terminal's own modes, and Ctrl-C and Ctrl-\ for the child alone.
void HostSuspend() {
  HostPresent();
  RenderHandOver(Terminal.Draw, Screen, Terminal.Out);
  Flush();
  tcsetattr(STDIN_FILENO, TCSADRAIN, &Terminal.Original);
  SetHandler(SIGINT, SIG_IGN);
  SetHandler(SIGQUIT, SIG_IGN);
  Suspended = 1;
}

// Takes the terminal back. What the child left stays on the terminal until the program draws
// over it. A program that is ending asks nothing of the terminal: the answer would come after
// it and reach whatever reads the terminal next.
void HostResume() {
  Suspended = 0;
  ContinueSeen = 0;
  EnterRawMode();
  InstallHandlers();
  ForgetTerminal(Terminal.Draw);
  if (EndingSignalNoted() == 0) TakeCursorFromTerminal();
}

// Gives the terminal back when the process ends by exit().
void StopAtExit() { StopTerminal(); }

// The capabilities of the terminal TERM names, the ANSI ones when terminfo does not know it.
TerminalCaps FindTerminalCaps(bool& fromTerminfo) {
  fromTerminfo = LoadTerminfo(STDOUT_FILENO);
  return fromTerminfo ? LoadTerminalCaps() : AnsiTerminalCaps();
}

// Writes one line about why the program cannot run to standard error.
void Complain(const char* message) {
  std::string line = std::string("qova: ") + message + "\n";
  ssize_t ignored = write(STDERR_FILENO, line.data(), line.size());
  (void)ignored;
}

}  // namespace

// Decided from the locale's name, as tmux decides it. Asking the C library instead (setlocale,
// nl_langinfo) reads the locale's files, a fair part of the whole start, and says less about
// the terminal: a UTF-8 locale whose files are not installed still means a terminal that
// takes UTF-8.
bool LocaleIsUtf8() {
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value == nullptr || *value == '\0') continue;
    std::string name(value);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name.find("utf-8") != std::string::npos || name.find("utf8") != std::string::npos;
  }
  return false;
}

bool ColoursRefused() {
  const char* value = std::getenv("NO_COLOR");
  return value != nullptr && *value != '\0';
}

bool StartTerminal() {
  if (Terminal.Started) return true;
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    Complain("needs a terminal (standard input and output must be a TTY)");
    return false;
  }
  bool fromTerminfo = false;
  TerminalCaps caps = FindTerminalCaps(fromTerminfo);
  if (caps.CursorAddress.empty()) {
    Complain("this terminal cannot place the cursor (check TERM)");
    return false;
  }
  caps.Utf8 = LocaleIsUtf8();
  if (ColoursRefused()) DropColours(caps);
  const char* terminalName = std::getenv("TERM");
  AddBracketedPaste(caps, terminalName != nullptr ? terminalName : "");
  if (tcgetattr(STDIN_FILENO, &Terminal.Original) != 0) {
    Complain("cannot read the terminal's modes");
    return false;
  }
  StartRenderer(Terminal.Draw, caps);
  TakeWindowSize();
  Terminal.RestoreWidth = -1;  // new capabilities: the restore bytes are made afresh
  Terminal.Decoder = KeyDecoder{};
  Terminal.Decoder.Utf8 = caps.Utf8;
  Terminal.Decoder.EscapeTimeMs = EscapeTimeFromEnvironment(std::getenv("ESCDELAY"));
  AddStandardKeys(Terminal.Decoder);
  if (fromTerminfo) AddTerminfoKeys(Terminal.Decoder);
  EnterRawMode();
  InstallHandlers();
  static bool registered = false;
  if (!registered) registered = std::atexit(StopAtExit) == 0;
  StartConsole(ConsoleHost{HostPresent, HostWaitKey, HostPause, HostBell, HostSuspend, HostResume});
  Terminal.Started = true;
  return true;
}

void StopTerminal() {
  if (!Terminal.Started) return;
  Terminal.Started = false;
  HostPresent();  // also brings the restore bytes up to date
  WriteToTerminal(RestoreBuffers[RestoreIndex],
                  static_cast<std::size_t>(RestoreLengths[RestoreIndex]));
  tcsetattr(STDIN_FILENO, TCSADRAIN, &Terminal.Original);
  RemoveHandlers();
}
