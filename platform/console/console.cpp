// The console services over the screen model.
#include "platform/console/console.h"

#include "platform/process/ending_signals.h"
#include "platform/process/program_end.h"

ScreenModel Screen;

namespace {

ConsoleHost Installed;
volatile std::sig_atomic_t BreakRequested = 0;
// The second code of an extended key, delivered by the next key read (with its Pasted).
std::optional<KeyPress> PendingScanCode;
// The line typed before, which Ctrl-D and Ctrl-F retype from.
TypedLine Template;

constexpr std::uint8_t kBackspace = 8;
constexpr std::uint8_t kEnter = 13;
constexpr std::uint8_t kEscape = 27;
constexpr std::uint8_t kCtrlA = 1;
constexpr std::uint8_t kCtrlD = 4;
constexpr std::uint8_t kCtrlF = 6;
constexpr std::uint8_t kCtrlS = 19;

void PutByte(std::uint8_t byte) {
  if (Installed.Echo != nullptr) {
    char character = static_cast<char>(byte);
    Installed.Echo(std::string_view(&character, 1), false);
  }
  if (ModelPutByte(Screen, byte) && Installed.Bell) Installed.Bell();
}

// Ends the program the way Ctrl-Break does: "^C", CR LF and exit code 255.
[[noreturn]] void EndByBreak() {
  BreakRequested = 0;
  for (char c : std::string_view("^C\r\n")) PutByte(static_cast<std::uint8_t>(c));
  EndProgram(255);
}

// Ends the program the way Ctrl-Break does, if it was pressed.
void CheckBreak() {
  if (BreakRequested) EndByBreak();
}

// A key wait that ended without a key: an ending signal ends the program with its status,
// anything else (Ctrl-Break, a terminal that is gone) as Ctrl-Break does.
[[noreturn]] void EndWithoutKey() {
  EndIfSignalled();
  EndByBreak();
}

// Echo of removing the last character of a typed line: back, blank, back.
void EraseLast(TypedLine& line) {
  line.DropLast();
  WriteText("\b \b");
}

// Whether a key code types a character into a line.
bool Printable(std::uint8_t code) { return code >= 32 && code != 127; }

// The next key code and whether it came in a paste: a key's character code, or 0 and then
// its extended code at the next call.
KeyPress NextKeyCode() {
  EndIfSignalled();
  CheckBreak();
  if (PendingScanCode) {
    KeyPress code = *PendingScanCode;
    PendingScanCode.reset();
    return code;
  }
  Installed.Present();
  std::optional<KeyPress> key = Installed.WaitKey();
  if (!key) EndWithoutKey();
  if (key->Extended) {
    PendingScanCode = KeyPress{key->Code, false, key->Pasted};
    return KeyPress{0, false, key->Pasted};
  }
  return *key;
}

void AddTyped(TypedLine& line, char c) {
  if (line.Full()) return;
  line.Append(c);
  WriteText(c);
}

}  // namespace

void StartConsole(const ConsoleHost& host) {
  Installed = host;
  Screen = ScreenModel{};
  DamageAll(Screen.Damage);
  BreakRequested = 0;
  PendingScanCode.reset();
  Template.Clear();
}

void RequestBreak() { BreakRequested = 1; }

void ClearScreen() {
  CheckBreak();
  ModelClear(Screen);
}

void MoveCursor(int column, int row) { ModelMoveCursor(Screen, column, row); }

void SetTextColour(int colour) {
  Screen.Foreground = static_cast<std::uint8_t>(colour % 16);
  Screen.Blink = colour >= 16;
}

void SetBackground(int colour) { Screen.Background = static_cast<std::uint8_t>(colour % 8); }

void ResetColours() {
  Screen.Foreground = kTerminalColour;
  Screen.Background = kTerminalColour;
  Screen.Blink = false;
}

void WriteText(std::string_view text) {
  CheckBreak();
  for (char c : text) PutByte(static_cast<std::uint8_t>(c));
}

void WriteText(char character) { WriteText(std::string_view(&character, 1)); }

void WriteLine(std::string_view text) {
  WriteText(text);
  WriteText("\r\n");
}

void WriteRepeated(char character, int count) {
  for (int i = 0; i < count; ++i) WriteText(character);
}

void ShowProgramText(std::string_view bytes) {
  for (char c : bytes) PutByte(static_cast<std::uint8_t>(c));
  Installed.Present();
}

void WriteGlyphs(std::string_view text) {
  CheckBreak();
  if (Installed.Echo != nullptr) Installed.Echo(text, true);
  for (char c : text) ModelPutGlyph(Screen, static_cast<std::uint8_t>(c));
}

// A paste is text, not a key: it never runs a command or answers a question.
std::uint8_t ReadKeyCode() {
  for (;;) {
    KeyPress key = NextKeyCode();
    if (!key.Pasted) return key.Code;
  }
}

void PauseMs(int milliseconds) {
  CheckBreak();
  Installed.Present();
  Installed.Pause(milliseconds);
  EndIfSignalled();
  CheckBreak();
}

// A paste types its printable characters and nothing else: its line ends, Backspaces and
// Escapes do not edit the line.
TypedLine ReadLine(std::size_t max) {
  TypedLine line;
  for (;;) {
    KeyPress key = NextKeyCode();
    std::uint8_t code = key.Code;
    if (code == 0) {
      NextKeyCode();  // the extended key's second code: ignored with it
      continue;
    }
    if (key.Pasted) {
      if (Printable(code)) AddTyped(line, static_cast<char>(code));
      continue;
    }
    if (code == kEnter) break;
    if (code == kBackspace || code == kCtrlS) {
      if (!line.Empty()) EraseLast(line);
    } else if (code == kEscape || code == kCtrlA) {
      while (!line.Empty()) EraseLast(line);
    } else if (code == kCtrlD) {
      if (line.Length() < Template.Length()) AddTyped(line, Template[line.Length()]);
    } else if (code == kCtrlF) {
      while (line.Length() < Template.Length() && !line.Full())
        AddTyped(line, Template[line.Length()]);
    } else if (Printable(code)) {
      AddTyped(line, static_cast<char>(code));
    }
  }
  WriteText("\r\n");
  Template = line;
  return TypedLine(line.Head(max));
}

void SuspendConsole() {
  Installed.Present();
  Installed.Suspend();
}

void ResumeConsole() { Installed.Resume(); }
