// The tmux harness: every tmux call is a child process started with an argument vector (no
// shell in between), in the C.UTF-8 locale and outside any tmux the tests may run in.
#include "tests/tmux_session.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>
#include <thread>

// POSIX leaves it to the program to declare this variable itself.
extern char** environ;

namespace {

// A poll usually starts a tmux process, so the pause limits that load: a wait of 10000 ms makes at
// most about 250 polls.
constexpr std::chrono::milliseconds kPollInterval{40};

// This process's environment without a surrounding tmux's variables, in the C.UTF-8 locale.
std::vector<std::string> ToolEnvironment() {
  std::vector<std::string> result;
  // The environ array has no length, its end is a null pointer.
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string_view variable(*entry);
    bool dropped = false;
    // The names include the equals sign so that only exact variables match: TMUX_TMPDIR, for one,
    // is kept. LC_ALL and LC_CTYPE must go because either would override the LANG added below.
    for (std::string_view name : {"TMUX=", "TMUX_PANE=", "LANG=", "LC_ALL=", "LC_CTYPE="})
      dropped = dropped || variable.starts_with(name);
    if (!dropped) result.emplace_back(variable);
  }
  result.emplace_back("LANG=C.UTF-8");
  return result;
}

// Runs a program found along PATH with the arguments; returns its exit status (127 when it
// could not be started) and puts what it wrote to stdout and stderr into output.
int RunTool(const std::vector<std::string>& arguments, std::string& output) {
  // The argv and envp entries point into the strings of arguments and environment without copying
  // them, so both vectors must stay alive and unchanged until the spawn has returned. The
  // const_cast only meets the signature of posix_spawnp, which does not write to the strings.
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> environment = ToolEnvironment();
  std::vector<char*> envp;
  for (std::string& variable : environment) envp.push_back(variable.data());
  envp.push_back(nullptr);

  int fds[2];
  // Close-on-exec keeps the pipe's own descriptors out of the child, and out of children that
  // other threads start meanwhile. The dup2 copies below lose that flag, so the child holds the
  // write end only as its stdout and stderr.
  if (pipe2(fds, O_CLOEXEC) != 0) return 127;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // With an empty stdin the tool cannot take input from the terminal the tests run in.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // Both streams share one pipe, so error messages land in output in the order they were written.
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
  pid_t pid = 0;
  // The result is an error number and not -1 with errno. When it is not zero there is no child, so
  // pid must not be waited for.
  int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent has to give up its write end before reading, or read would never report the end of
  // the output. After a failed spawn no writer is left and the loop below ends at once.
  close(fds[1]);
  output.clear();
  char buffer[4096];
  for (;;) {
    // The output is drained before waitpid: a child that writes more than the pipe holds would
    // block, and waiting for it first would hang both sides.
    ssize_t got = read(fds[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    output.append(buffer, static_cast<std::size_t>(got));
  }
  close(fds[0]);
  if (spawned != 0) return 127;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  // Follows the shell's convention for signals: a tool killed by signal 9 gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string UniqueSocketName() {
  static std::atomic<int> counter{0};
  // The process id separates test programs that run at the same time, the counter separates
  // sessions within one program. The first session of process 4321 gets "qova-e2e-4321-1".
  return "qova-e2e-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // A final line feed adds no empty entry, but empty lines in between are kept: "a\n\nb\n" gives
  // "a", "" and "b".
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string TrimRight(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The byte length of the UTF-8 character that begins with this byte.
std::size_t Utf8Length(unsigned char lead) {
  // The tests run from the highest lead byte down, so the first match decides: 0xE2 gives 3. ASCII
  // and stray continuation bytes fall through to 1, so a caller stepping by the result moves
  // forward on malformed text too.
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

// Applies one SGR sequence's parameters to the pen.
void ApplySgr(std::string_view parameters, TerminalCell& pen) {
  std::vector<int> codes;
  std::string number;
  // The added semicolon closes the last number, so no extra step is needed after the loop. An
  // empty parameter counts as 0, which makes the bare sequence "ESC[m" a reset.
  for (char c : std::string(parameters) + ";") {
    if (c == ';' || c == ':') {
      codes.push_back(number.empty() ? 0 : std::stoi(number));
      number.clear();
    } else {
      number += c;
    }
  }
  for (std::size_t i = 0; i < codes.size(); ++i) {
    int code = codes[i];
    // An extended colour uses up the codes after it, so they must be skipped or they would be read
    // as attributes of their own. In "38;5;208" the foreground becomes 208 and i moves past the 5
    // and the 208; without the skip, the 5 would turn on blinking.
    if (code == 38 || code == 48) {
      int colour = -2;  // a direct RGB colour: none of the palette's
      if (i + 2 < codes.size() && codes[i + 1] == 5) {
        colour = codes[i + 2];
        i += 2;
      } else if (i + 4 < codes.size() && codes[i + 1] == 2) {
        i += 4;
      }
      (code == 38 ? pen.Foreground : pen.Background) = colour;
    } else if (code == 0) {
      // A reset also puts Text back to a blank, which does no harm because Parse sets the text of
      // a cell after copying the pen.
      pen = TerminalCell{};
    } else if (code == 1) {
      pen.Bold = true;
    } else if (code == 22) {
      pen.Bold = false;
    } else if (code == 5 || code == 6) {
      pen.Blink = true;
    } else if (code == 25) {
      pen.Blink = false;
    } else if (code == 7) {
      pen.Reverse = true;
    } else if (code == 27) {
      pen.Reverse = false;
    } else if (code >= 30 && code <= 37) {
      pen.Foreground = code - 30;
    } else if (code == 39) {
      pen.Foreground = -1;
    } else if (code >= 40 && code <= 47) {
      pen.Background = code - 40;
    } else if (code == 49) {
      pen.Background = -1;
    } else if (code >= 90 && code <= 97) {
      // The bright colours follow the eight normal ones in the palette: code 91 gives 1 + 8 = 9.
      pen.Foreground = code - 90 + 8;
    } else if (code >= 100 && code <= 107) {
      pen.Background = code - 100 + 8;
    }
  }
}

// The parent of each process, read from /proc.
std::map<int, int> ProcessParents() {
  std::map<int, int> parents;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    // Only directories with all-digit names are processes; /proc holds other entries too.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    // A process may end between the listing and this read; it is then left out.
    if (!std::getline(stat, line)) continue;
    // The command name stands in parentheses and may itself hold spaces and parentheses, so the
    // fields are counted from the last one. From "42 (a) b) S 7" the rest is " S 7", state S and
    // parent 7.
    std::size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(line.substr(close + 1));
    std::string state;
    int parent = 0;
    // Zombies are left out: they have ended and only wait to be reaped, so they must not count as
    // running.
    if (fields >> state >> parent && state != "Z") parents[std::stoi(name)] = parent;
  }
  return parents;
}

}  // namespace

ColouredScreen ColouredScreen::Parse(std::string_view capture, int columns, int rows) {
  ColouredScreen screen;
  screen.columns_ = columns;
  screen.rows_ = rows;
  // The grid starts out blank, so cells the capture never reaches need no further care. Cells lie
  // row by row: with 80 columns, column 3 of row 2 has index 80 + 2 = 82.
  screen.cells_.assign(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows),
                       TerminalCell{});
  // The pen lives outside the loop and is not reset at a line feed, because attributes carry over
  // to the next line.
  TerminalCell pen;
  int column = 1;
  int row = 1;
  std::size_t i = 0;
  while (i < capture.size() && row <= rows) {
    unsigned char byte = static_cast<unsigned char>(capture[i]);
    if (byte == '\033' && i + 1 < capture.size() && capture[i + 1] == '[') {
      // A control sequence ends at its first byte from 0x40 to 0x7E. Only those ending in m change
      // the pen, others are skipped whole. If the capture breaks off inside a sequence, i ends up
      // past the end and the loop stops.
      std::size_t end = i + 2;
      while (end < capture.size() && (capture[end] < 0x40 || capture[end] > 0x7E)) ++end;
      if (end < capture.size() && capture[end] == 'm')
        ApplySgr(capture.substr(i + 2, end - i - 2), pen);
      i = end + 1;
    } else if (byte == '\n') {
      ++row;
      column = 1;
      ++i;
    } else {
      // The length is cut to what remains, so a character broken off at the end of the capture is
      // not read beyond it.
      std::size_t length = std::min(Utf8Length(byte), capture.size() - i);
      // Characters beyond the right edge are still consumed and counted but not stored, so they
      // cannot spill into the next row's cells.
      if (column <= columns) {
        TerminalCell& cell =
            screen.cells_[static_cast<std::size_t>((row - 1) * columns + column - 1)];
        cell = pen;
        cell.Text = std::string(capture.substr(i, length));
      }
      ++column;
      i += length;
    }
  }
  return screen;
}

const TerminalCell& ColouredScreen::At(int column, int row) const {
  // Being static, the blank cell outlives the call, so a reference to it stays valid. References
  // to real cells last only as long as the screen.
  static const TerminalCell outside;
  if (column < 1 || column > columns_ || row < 1 || row > rows_) return outside;
  return cells_[static_cast<std::size_t>((row - 1) * columns_ + column - 1)];
}

void PrintTo(const CursorPosition& position, std::ostream* out) {
  *out << "(column " << position.Column << ", row " << position.Row << ")";
}

bool TmuxSession::Available() {
  std::string output;
  // Asking for the version needs no server. A missing tmux gives 127 from RunTool and so false.
  return RunTool({"tmux", "-V"}, output) == 0;
}

// Only picks the socket name; the server comes up in Start, which must run before the calls that
// talk to the pane.
TmuxSession::TmuxSession() : socket_(UniqueSocketName()) {}

TmuxSession::~TmuxSession() {
  if (!started_) return;
  Tmux({"kill-server"});
  if (!socketPath_.empty()) unlink(socketPath_.c_str());
}

::testing::AssertionResult TmuxSession::Start(const std::string& command, int columns, int rows) {
  // Lines and Colours size their results by these fields, so they must match the window that is
  // created below.
  columns_ = columns;
  rows_ = rows;
  int status = 0;
  // The options are set before the window exists, so the pane starts at its final size and
  // a command that ends at once still leaves its status behind. The empty remain-on-exit
  // format keeps tmux from scrolling a "Pane is dead" line into the finished screen.
  std::string output = Tmux({"-f",
                             "/dev/null",
                             "start-server",
                             ";",  //
                             "set",
                             "-g",
                             "status",
                             "off",
                             ";",  //
                             "set",
                             "-g",
                             "remain-on-exit",
                             "on",
                             ";",  //
                             "set",
                             "-g",
                             "remain-on-exit-format",
                             "",
                             ";",  //
                             "new-session",
                             "-d",
                             "-x",
                             std::to_string(columns),
                             "-y",
                             std::to_string(rows),
                             "-s",
                             "S",
                             command},
                            &status);
  // Set before the status is checked: even if the window could not be made the server may be
  // running, and the destructor has to kill it.
  started_ = true;
  if (status != 0) return ::testing::AssertionFailure() << "tmux did not start: " << output;
  // Asked for while the server is alive: ExitStatus needs the process id to signal it, and the
  // destructor needs the path to remove the socket file.
  std::istringstream server(Display("#{pid} #{socket_path}"));
  server >> serverPid_ >> socketPath_;
  return ::testing::AssertionSuccess();
}

void TmuxSession::SendKeys(std::initializer_list<std::string_view> keys) const {
  std::vector<std::string> arguments{"send-keys", "-t", "S"};
  for (std::string_view key : keys) arguments.emplace_back(key);
  Tmux(arguments);
}

void TmuxSession::SendText(std::string_view text) const {
  // With -l tmux does not look up key names, so "Enter" is typed as five letters.
  Tmux({"send-keys", "-t", "S", "-l", std::string(text)});
}

void TmuxSession::SendBytes(std::string_view bytes) const {
  std::vector<std::string> arguments{"send-keys", "-t", "S", "-H"};
  char hex[3];
  for (char byte : bytes) {
    // Two hex digits and the terminating zero just fill the buffer. The cast matters for bytes
    // from 0x80 up: where char is signed they would be widened as negative numbers and print as
    // "ffffff..." instead of two digits.
    std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(byte));
    arguments.emplace_back(hex);
  }
  Tmux(arguments);
}

void TmuxSession::Paste(std::string_view text) const {
  // Both commands go in one tmux call. The "--" lets the text begin with a dash, and -d deletes
  // the buffer once it is pasted.
  Tmux({"set-buffer", "-b", "pasted", "--", std::string(text), ";", "paste-buffer", "-p", "-d",
        "-b", "pasted", "-t", "S"});
}

void TmuxSession::Resize(int columns, int rows) {
  // The fields change with the window so that later captures are cut to the new size. The call
  // does not wait for the program to redraw; a test has to poll for that.
  columns_ = columns;
  rows_ = rows;
  Tmux({"resize-window", "-t", "S", "-x", std::to_string(columns), "-y", std::to_string(rows)});
}

void TmuxSession::KillPane() const { Tmux({"kill-pane", "-t", "S"}); }

std::vector<std::string> TmuxSession::Lines() const {
  std::vector<std::string> lines = SplitLines(Tmux({"capture-pane", "-p", "-t", "S"}));
  // Pads or cuts the capture to the row count, which is why callers find an entry for each row
  // even when tmux returned fewer lines.
  lines.resize(static_cast<std::size_t>(rows_));
  for (std::string& line : lines) line = TrimRight(line);
  return lines;
}

std::string TmuxSession::Row(int row) const {
  std::vector<std::string> lines = Lines();
  if (row < 1 || row > static_cast<int>(lines.size())) return {};
  return lines[static_cast<std::size_t>(row - 1)];
}

std::string TmuxSession::JoinedText() const {
  return Tmux({"capture-pane", "-p", "-J", "-t", "S"});
}

ColouredScreen TmuxSession::Colours() const {
  return ColouredScreen::Parse(ColouredCapture(), columns_, rows_);
}

std::string TmuxSession::ColouredCapture() const {
  // The -N keeps trailing blanks, which matter here because they may carry a background colour.
  return Tmux({"capture-pane", "-p", "-e", "-N", "-t", "S"});
}

CursorPosition TmuxSession::Cursor() const {
  CursorPosition position;
  std::istringstream in(Display("#{cursor_x} #{cursor_y}"));
  in >> position.Column >> position.Row;
  // tmux counts the cursor from 0, the tests from 1.
  ++position.Column;
  ++position.Row;
  return position;
}

bool TmuxSession::AlternateScreenOn() const { return TrimRight(Display("#{alternate_on}")) == "1"; }

std::optional<int> TmuxSession::ExitStatus() const {
  // The bars keep empty fields in their places, which splitting at blanks would lose. A command
  // that ended with status 3 gives "1|3||"; one killed by signal 9 gives "1||9|" and so 137.
  std::istringstream in(Display("#{pane_dead}|#{pane_dead_status}|#{pane_dead_signal}|"));
  std::string dead, status, signal;
  std::getline(in, dead, '|');
  std::getline(in, status, '|');
  std::getline(in, signal, '|');
  if (dead != "1") return std::nullopt;
  if (!status.empty()) return std::stoi(status);
  if (!signal.empty()) return 128 + std::stoi(signal);
  // The pane is marked dead when its terminal closes, before its command is reaped. tmux
  // built with libutempter can miss the SIGCHLD and leave the command a zombie for good
  // (tmux issue 311); another SIGCHLD makes the server reap it.
  if (serverPid_ > 0) kill(serverPid_, SIGCHLD);
  return std::nullopt;
}

int TmuxSession::ProcessesRunning(const std::string& executable) const {
  return static_cast<int>(Processes(executable).size());
}

std::vector<int> TmuxSession::Processes(const std::string& executable) const {
  int panePid = std::atoi(Display("#{pane_pid}").c_str());
  std::error_code error;
  // The exe links in /proc hold resolved paths, so the wanted path is resolved too before
  // comparing. If it cannot be resolved it stays empty and matches no process.
  std::filesystem::path wanted = std::filesystem::canonical(executable, error);
  std::vector<std::pair<int, int>> found;  // depth below the pane, process
  std::map<int, int> parents = ProcessParents();
  for (const auto& [pid, parent] : parents) {
    std::filesystem::path running =
        std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    // The link cannot be read for processes that have ended meanwhile or belong to another user;
    // they are passed over.
    if (error || running != wanted) continue;
    int depth = 1;
    // Climbs from the parent towards process 1 within the one snapshot. With the pane at 100 and
    // the chain 100, 120, 130, process 130 is found at depth 2. The walk starts at the parent, so
    // the pane's own process is not reported.
    for (int ancestor = parent; ancestor > 1; ++depth) {
      if (ancestor == panePid) {
        found.emplace_back(depth, pid);
        break;
      }
      auto up = parents.find(ancestor);
      if (up == parents.end()) break;
      ancestor = up->second;
    }
  }
  // Pairs sort by depth first, then by process id, which puts the outermost process first.
  std::sort(found.begin(), found.end());
  std::vector<int> processes;
  for (const auto& entry : found) processes.push_back(entry.second);
  return processes;
}

::testing::AssertionResult TmuxSession::WaitUntil(const std::function<bool()>& condition,
                                                  std::string_view what, Duration patience) const {
  auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    // The condition is tested before the clock, so it is tried at least once even with no
    // patience, and once more after the last sleep.
    if (condition()) return ::testing::AssertionSuccess();
    if (std::chrono::steady_clock::now() > deadline) break;
    std::this_thread::sleep_for(kPollInterval);
  }
  return ::testing::AssertionFailure() << "gave up waiting for " << what << "\n" << Dump();
}

::testing::AssertionResult TmuxSession::WaitForText(std::string_view text,
                                                    Duration patience) const {
  // Searches the joined text, so a phrase that the terminal wrapped at the right edge is still
  // found.
  return WaitUntil([&] { return JoinedText().find(text) != std::string::npos; },
                   "the text \"" + std::string(text) + "\"", patience);
}

::testing::AssertionResult TmuxSession::WaitForRow(int row, std::string_view text,
                                                   Duration patience) const {
  // The whole row must be equal, not just contain the text. Row has dropped trailing blanks, so a
  // text that ends in a space can never match.
  return WaitUntil([&] { return Row(row) == text; },
                   "row " + std::to_string(row) + " to read \"" + std::string(text) + "\"",
                   patience);
}

::testing::AssertionResult TmuxSession::WaitForExit(int expected, Duration patience) const {
  // The condition stores each poll's answer here, so the status that ended the wait is the one
  // compared below, with no second query.
  std::optional<int> status;
  ::testing::AssertionResult ended =
      WaitUntil([&] { return (status = ExitStatus()).has_value(); }, "the exit", patience);
  if (!ended) return ended;
  if (*status != expected)
    return ::testing::AssertionFailure()
           << "exit status " << *status << ", expected " << expected << "\n"
           << Dump();
  return ::testing::AssertionSuccess();
}

std::string TmuxSession::Dump() const {
  std::ostringstream out;
  std::vector<std::string> lines = Lines();
  for (std::size_t i = 0; i < lines.size(); ++i)
    out << (i + 1 < 10 ? " " : "") << i + 1 << "|" << lines[i] << "|\n";
  CursorPosition cursor = Cursor();
  out << "cursor at column " << cursor.Column << ", row " << cursor.Row << "; pane "
      << Display("#{?pane_dead,dead (status #{pane_dead_status}),running}");
  return out.str();
}

std::string TmuxSession::Tmux(const std::vector<std::string>& arguments, int* status) const {
  // The -L option belongs to tmux itself and must come before the command's name.
  std::vector<std::string> command{"tmux", "-L", socket_};
  command.insert(command.end(), arguments.begin(), arguments.end());
  std::string output;
  int result = RunTool(command, output);
  // Without a status pointer, a failure shows only as tmux's message in the returned text.
  if (status != nullptr) *status = result;
  return output;
}

std::string TmuxSession::Display(std::string_view format) const {
  std::string output = Tmux({"display-message", "-p", "-t", "S", std::string(format)});
  while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
  return output;
}
