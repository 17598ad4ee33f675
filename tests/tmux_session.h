// A real terminal for the end-to-end tests: each TmuxSession runs its own tmux server on a
// socket of its own, with one window whose pane runs a command. Keys go in with send-keys, the
// screen comes back with capture-pane, the exit status of the pane's command with
// remain-on-exit. Columns and rows are counted from 1, as on the program's screen; colours are
// the terminal's palette numbers (0-7 normal, 8-15 bright, 16-255 extended, -1 the default).
#pragma once

#include <chrono>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

// One cell of a captured screen as the terminal holds it.
struct TerminalCell {
  std::string Text = " ";  // the character, in UTF-8
  int Foreground = -1;
  int Background = -1;
  bool Bold = false;
  bool Blink = false;
  bool Reverse = false;

  // The colours the cell shows, reverse video applied (the default colours stay -1).
  int ShownForeground() const { return Reverse ? Background : Foreground; }
  int ShownBackground() const { return Reverse ? Foreground : Background; }
};

// A screen captured with its colours.
class ColouredScreen {
 public:
  // Reads the output of "capture-pane -p -e -N": text with SGR sequences, whose attributes
  // carry over from one line to the next. Cells the capture leaves out are blank and default.
  static ColouredScreen Parse(std::string_view capture, int columns, int rows);

  const TerminalCell& At(int column, int row) const;
  int Columns() const { return columns_; }
  int Rows() const { return rows_; }

 private:
  int columns_ = 0;
  int rows_ = 0;
  std::vector<TerminalCell> cells_;
};

struct CursorPosition {
  int Column = 0;
  int Row = 0;
  bool operator==(const CursorPosition&) const = default;
};
void PrintTo(const CursorPosition& position, std::ostream* out);

class TmuxSession {
 public:
  using Duration = std::chrono::milliseconds;
  static constexpr Duration kPatience{10000};  // how long a wait goes on before it gives up

  // Whether tmux can be run here.
  static bool Available();

  TmuxSession();
  ~TmuxSession();  // kills this session's server, and only it
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // Starts the server and a window of the given size whose pane runs the command (through
  // sh -c); the pane stays after its command ends, and there is no status line.
  ::testing::AssertionResult Start(const std::string& command, int columns = 80, int rows = 25);

  // Types keys by their tmux names ("Down", "Escape", "C-c", "Enter", "F7", "a"), one
  // send-keys for the lot.
  void SendKeys(std::initializer_list<std::string_view> keys) const;
  // Types the text literally.
  void SendText(std::string_view text) const;
  // Sends the bytes as they are, as a terminal would (send-keys -H).
  void SendBytes(std::string_view bytes) const;
  // Pastes the text as a terminal does: inside the bracketed-paste marks when the program in
  // the pane has turned that mode on, bare otherwise (line feeds become carriage returns).
  void Paste(std::string_view text) const;
  void Resize(int columns, int rows);
  // Closes the pane and with it the terminal, as closing its window does.
  void KillPane() const;

  // The screen's rows as text, trailing blanks dropped; always one entry per row.
  std::vector<std::string> Lines() const;
  std::string Row(int row) const;
  // The whole screen as text, rows that the terminal wrapped joined into one line.
  std::string JoinedText() const;
  ColouredScreen Colours() const;
  // The screen as capture-pane -e gives it: text with the SGR sequences of its attributes.
  std::string ColouredCapture() const;
  CursorPosition Cursor() const;
  // Whether the terminal shows its alternate screen.
  bool AlternateScreenOn() const;

  // The exit status of the pane's command once it has ended (128 + n after signal n).
  std::optional<int> ExitStatus() const;
  // How many processes running this executable descend from the pane's command.
  int ProcessesRunning(const std::string& executable) const;
  // Those processes, the outermost first.
  std::vector<int> Processes(const std::string& executable) const;

  // Polls until the condition holds; on a timeout the failure shows the screen.
  ::testing::AssertionResult WaitUntil(const std::function<bool()>& condition,
                                       std::string_view what, Duration patience = kPatience) const;
  ::testing::AssertionResult WaitForText(std::string_view text,
                                         Duration patience = kPatience) const;
  ::testing::AssertionResult WaitForRow(int row, std::string_view text,
                                        Duration patience = kPatience) const;
  // Waits for the pane's command to end with this exit status; a failure shows the screen.
  ::testing::AssertionResult WaitForExit(int expected, Duration patience = kPatience) const;

  // The screen as numbered rows between bars, the cursor and the pane's state, for messages.
  std::string Dump() const;

 private:
  // Runs "tmux -L <socket> <arguments>"; returns its output (stdout and stderr).
  std::string Tmux(const std::vector<std::string>& arguments, int* status = nullptr) const;
  std::string Display(std::string_view format) const;

  std::string socket_;
  std::string socketPath_;  // the socket file, removed with the server
  int serverPid_ = 0;
  int columns_ = 80;
  int rows_ = 25;
  bool started_ = false;
};
