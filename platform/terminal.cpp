// The terminal host: the glue between the console, the renderer and the key decoder on a
// real terminal. It puts the terminal into a raw-ish mode (no line editing, no echo, no flow
// control; Ctrl-C still raises SIGINT, which is Ctrl-Break), writes what the renderer makes at
// each Present, reads keys with poll and an escape timeout, and gives the terminal back on
// every way out, signals included. The alternate screen is never used: the program's last
// screen stays visible after it ends, with the shell's prompt at the program's cursor.
#include "platform/terminal.h"

#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <strings.h>

#include "platform/console.h"
#include "platform/key_decoder.h"
#include "platform/renderer.h"
#include "platform/terminfo.h"

namespace {

constexpr int kCursorReportTimeMs = 100;   // how long to wait for a cursor position report
constexpr int kInputChunk = 256;

// Signals that end the program: the terminal is restored, then the signal does its default.
constexpr int kEndingSignals[] = {SIGTERM, SIGHUP,  SIGQUIT, SIGSEGV,
                                  SIGBUS,  SIGFPE,  SIGILL,  SIGABRT};

struct TerminalHost {
  bool Started = false;
  termios Original{};  // the terminal's modes as found; fixed once started
  Renderer Draw;
  KeyDecoder Decoder;
  std::string Out;     // bytes for the terminal, written at each Present
};
TerminalHost Host;

volatile std::sig_atomic_t InterruptSeen = 0;
volatile std::sig_atomic_t ResizeSeen = 0;

// The bytes that give the terminal back, for the signal handlers: two buffers, the one in
// use named by RestoreIndex, so a handler never reads one that is being rewritten.
constexpr std::size_t kRestoreCapacity = 256;
char RestoreBuffers[2][kRestoreCapacity];
volatile std::sig_atomic_t RestoreLengths[2] = {0, 0};
volatile std::sig_atomic_t RestoreIndex = 0;

// Writes all the bytes to the terminal, going on after interruptions (async-signal-safe).
void WriteAll(const char* data, std::size_t length) {
  while (length > 0) {
    ssize_t written = write(STDOUT_FILENO, data, length);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    data += written;
    length -= static_cast<std::size_t>(written);
  }
}

void WriteAll(const std::string& bytes) { WriteAll(bytes.data(), bytes.size()); }

// Sends what the renderer has written.
void Flush() {
  WriteAll(Host.Out);
  Host.Out.clear();
}

// Rewrites the restore bytes for the model as it now is.
void UpdateRestoreBytes() {
  std::string bytes = RenderRestore(Host.Draw, Screen);
  int next = 1 - RestoreIndex;
  std::size_t length = std::min(bytes.size(), kRestoreCapacity);
  std::memcpy(RestoreBuffers[next], bytes.data(), length);
  RestoreLengths[next] = static_cast<std::sig_atomic_t>(length);
  RestoreIndex = next;
}

// Gives the terminal back from a signal handler: only async-signal-safe calls.
void RestoreFromSignal() {
  int index = RestoreIndex;
  WriteAll(RestoreBuffers[index], static_cast<std::size_t>(RestoreLengths[index]));
  tcsetattr(STDIN_FILENO, TCSANOW, &Host.Original);
}

// SIGTERM, SIGHUP, SIGQUIT and the crash signals: terminal back, then the default action.
void OnEndingSignal(int signal) {
  RestoreFromSignal();
  std::raise(signal);  // installed with SA_RESETHAND and SA_NODEFER: the default action now
}

// Ctrl-C: Ctrl-Break for the console, and a wake-up for a key wait.
void OnInterrupt(int) {
  InterruptSeen = 1;
  RequestBreak();
}

// The window changed size: redraw at the next chance.
void OnResize(int) { ResizeSeen = 1; }

// Sets a signal's disposition.
void SetHandler(int signal, void (*handler)(int), int flags = 0) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
}

// The program's signal handlers, for its own time on the terminal.
void InstallHandlers() {
  for (int signal : kEndingSignals) SetHandler(signal, OnEndingSignal, SA_RESETHAND | SA_NODEFER);
  SetHandler(SIGINT, OnInterrupt);
  SetHandler(SIGWINCH, OnResize);
}

// The default dispositions back, as the program found them.
void RemoveHandlers() {
  for (int signal : kEndingSignals) SetHandler(signal, SIG_DFL);
  SetHandler(SIGINT, SIG_DFL);
  SetHandler(SIGWINCH, SIG_DFL);
}

// Keys arrive one by one without echo or line editing, flow control is off (Ctrl-S and
// Ctrl-Q are keys), Ctrl-C raises SIGINT, Ctrl-\ and Ctrl-Z are keys. Output is as found.
void EnterRawMode() {
  termios raw = Host.Original;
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
    ResizeRenderer(Host.Draw, size.ws_col, size.ws_row);
  } else {
    ResizeRenderer(Host.Draw, kScreenColumns, kScreenRows);
  }
}

// Whether the user's locale (LANG, LC_ALL ...) writes characters in UTF-8.
bool LocaleIsUtf8() {
  const char* current = std::setlocale(LC_ALL, nullptr);
  std::string saved = current ? current : "C";
  std::setlocale(LC_ALL, "");
  const char* codeset = nl_langinfo(CODESET);
  bool utf8 = strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "UTF8") == 0;
  std::setlocale(LC_ALL, saved.c_str());  // the program itself works in the C locale
  return utf8;
}

// Milliseconds on a clock that never jumps.
long long NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

enum class Wake { Input, Timeout, Signal, Failed };

// Waits for a key byte (when watchInput is set), a signal, or the end of timeoutMs (-1: no
// end). The signals are blocked between the check of their flags and the wait, so none is
// missed.
Wake WaitFor(bool watchInput, int timeoutMs) {
  sigset_t block, previous;
  sigemptyset(&block);
  sigaddset(&block, SIGINT);
  sigaddset(&block, SIGWINCH);
  sigprocmask(SIG_BLOCK, &block, &previous);
  if (InterruptSeen || ResizeSeen) {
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
  FeedBytes(Host.Decoder, std::string_view(bytes, static_cast<std::size_t>(count)), NowMs());
  return true;
}

// Shows the model, redrawn whole after a resize.
void HostPresent() {
  if (ResizeSeen) {
    ResizeSeen = 0;
    TakeWindowSize();
  }
  RenderModel(Host.Draw, Screen, TakeDamage(Screen), Host.Out);
  Flush();
  UpdateRestoreBytes();
}

// True while the terminal shows the "too small" notice instead of the screen.
bool NoticeShowing() { return Host.Draw.Width < kScreenColumns || Host.Draw.Height < kScreenRows; }

// How long a key wait may last before the decoder must be told the time (-1: no end).
int KeyWaitMs() {
  std::optional<long long> deadline = KeyDeadline(Host.Decoder);
  if (!deadline) return -1;
  return static_cast<int>(std::clamp(*deadline - NowMs(), 0LL, 60000LL));
}

// Waits for a whole key; nothing when Ctrl-Break came first. Keys typed while the notice
// hides the screen are dropped: nobody can see what they would do.
std::optional<KeyPress> HostWaitKey() {
  for (;;) {
    if (ResizeSeen) HostPresent();
    if (std::optional<KeyPress> key = TakeKey(Host.Decoder)) {
      if (NoticeShowing()) continue;
      return key;
    }
    if (InterruptSeen) {
      InterruptSeen = 0;
      return std::nullopt;
    }
    Wake wake = WaitFor(true, KeyWaitMs());
    if (wake == Wake::Timeout) FeedTime(Host.Decoder, NowMs());
    bool gone = wake == Wake::Failed || (wake == Wake::Input && !ReadInput());
    if (gone) return std::nullopt;  // no more keys will come: end as Ctrl-Break does
  }
}

// Waits the time out, redrawing on a resize; Ctrl-Break cuts it short.
void HostPause(int milliseconds) {
  long long end = NowMs() + milliseconds;
  for (long long left = milliseconds; left > 0; left = end - NowMs()) {
    Wake wake = WaitFor(false, static_cast<int>(left));
    if (wake == Wake::Timeout || wake == Wake::Failed) return;
    if (InterruptSeen) {  // Ctrl-Break: the console ends the program after the pause
      InterruptSeen = 0;
      return;
    }
    if (ResizeSeen) HostPresent();
  }
}

// Sounds the terminal's bell.
void HostBell() { WriteAll(Host.Draw.Caps.Bell); }

// Asks the terminal where its cursor is and puts the model's cursor there (within the
// model). A terminal that does not answer in time leaves the cursor where it was; its late
// answer is still taken as a report, not as a key.
void TakeCursorFromTerminal() {
  if (Host.Draw.Caps.RequestCursor.empty()) return;
  Host.Decoder.AwaitingCursorReport = true;
  Host.Decoder.Report.reset();
  WriteAll(Host.Draw.Caps.RequestCursor);
  long long end = NowMs() + kCursorReportTimeMs;
  for (long long left = kCursorReportTimeMs; left > 0 && !Host.Decoder.Report;
       left = end - NowMs()) {
    Wake wake = WaitFor(true, static_cast<int>(left));
    if (wake == Wake::Timeout || wake == Wake::Failed) break;
    if (wake == Wake::Input && !ReadInput()) break;
    if (wake == Wake::Signal && (InterruptSeen || ResizeSeen)) break;
  }
  if (!Host.Decoder.Report) return;
  ModelMoveCursor(Screen, std::clamp(Host.Decoder.Report->Column, 1, kScreenColumns),
                  std::clamp(Host.Decoder.Report->Row, 1, kScreenRows));
  Host.Decoder.Report.reset();
}

// Hands the terminal to a child program: cursor and colours where the model has them, the
// terminal's own modes, and Ctrl-C and Ctrl-\ for the child alone.
void HostSuspend() {
  HostPresent();
  RenderHandOver(Host.Draw, Screen, Host.Out);
  Flush();
  tcsetattr(STDIN_FILENO, TCSADRAIN, &Host.Original);
  SetHandler(SIGINT, SIG_IGN);
  SetHandler(SIGQUIT, SIG_IGN);
}

// Takes the terminal back. What the child left stays on the terminal until the program draws
// over it.
void HostResume() {
  EnterRawMode();
  InstallHandlers();
  ForgetTerminal(Host.Draw);
  TakeCursorFromTerminal();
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

bool StartTerminal() {
  if (Host.Started) return true;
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
  if (tcgetattr(STDIN_FILENO, &Host.Original) != 0) {
    Complain("cannot read the terminal's modes");
    return false;
  }
  StartRenderer(Host.Draw, caps);
  TakeWindowSize();
  Host.Decoder = KeyDecoder{};
  Host.Decoder.Utf8 = caps.Utf8;
  Host.Decoder.EscapeTimeMs = EscapeTimeFromEnvironment(std::getenv("ESCDELAY"));
  AddStandardKeys(Host.Decoder);
  if (fromTerminfo) AddTerminfoKeys(Host.Decoder);
  EnterRawMode();
  InstallHandlers();
  static bool registered = false;
  if (!registered) registered = std::atexit(StopAtExit) == 0;
  StartConsole(ConsoleHost{HostPresent, HostWaitKey, HostPause, HostBell, HostSuspend, HostResume});
  Host.Started = true;
  return true;
}

void StopTerminal() {
  if (!Host.Started) return;
  Host.Started = false;
  HostPresent();
  WriteAll(RenderRestore(Host.Draw, Screen));
  tcsetattr(STDIN_FILENO, TCSADRAIN, &Host.Original);
  RemoveHandlers();
}
