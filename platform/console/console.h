// This folder holds the console: the PC screen model of 80x25 cells and its code page 437
// characters, the renderer that turns the model into terminal output, the terminal host with its
// terminfo description, the key decoder that turns terminal input into key presses, and the
// monotonic clock the console's waits run on.
//
// The console services: the operations every screen is drawn and every key is read with.
// They act on the screen model (Screen); a console host turns the model into something the
// user sees and supplies keys and time. The terminal host runs the real program; tests
// install a scripted host with a virtual clock. Positions are (column, row) from 1.
#pragma once

#include <csignal>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/console/key_press.h"
#include "platform/console/screen_model.h"
#include "platform/files/fixed_text.h"

// What the console needs of its host. Plain function pointers: the terminal host and the
// test host each fill one in.
struct ConsoleHost {
  // Shows the model as it now stands.
  void (*Present)();
  // Waits for the next key; returns nothing when Ctrl-Break or an ending signal arrived instead.
  std::optional<KeyPress> (*WaitKey)();
  // Waits the given number of milliseconds (the model is presented first by the console).
  void (*Pause)(int milliseconds);
  // Sounds the bell.
  void (*Bell)();
  // Hands the terminal to another program, with the cursor and colours where the model has
  // them, and takes it back afterwards.
  void (*Suspend)();
  void (*Resume)();
  // Given, receives every byte written as the screen takes it: as teletype text (control codes
  // acted on), or as glyphs (WriteGlyphs: control codes drawn). A host without a screen (the
  // command line's) writes it on as a stream of lines.
  void (*Echo)(std::string_view bytes, bool glyphs) = nullptr;
};

// The PC screen the program draws on.
extern ScreenModel Screen;

// Installs the host and puts the model into its start-up state: blank, cursor at 1,1, the
// terminal's own colours, no key pending.
void StartConsole(const ConsoleHost& host);

// Set from a signal handler (or a test) when Ctrl-Break is pressed; the next write or key
// read then writes "^C" and CR LF and ends the program with exit code 255.
void RequestBreak();

// The operations. Every one that writes (ClearScreen, WriteText, WriteLine, WriteRepeated,
// WriteGlyphs) or reads a key (ReadKeyCode, ReadLine) and PauseMs can end the program: a
// pending Ctrl-Break writes "^C" and ends it with exit code 255, and a key read or a pause
// during which an ending signal arrived ends it with 128 + the signal (both by EndProgram,
// platform/process/program_end.h). Moving the cursor and setting colours never end it.
void ClearScreen();
void MoveCursor(int column, int row);
void SetTextColour(int colour);
void SetBackground(int colour);
void ResetColours();
void WriteText(std::string_view text);
void WriteText(char character);
void WriteLine(std::string_view text = {});
// Writes the character count times.
void WriteRepeated(char character, int count);
// Writes text that comes from outside the program (a directory name, a description) as the
// characters its bytes show: control codes are drawn as their PC glyphs, never acted on, so
// such a text stays on the cells it is written to. Ends the program as WriteText does.
void WriteGlyphs(std::string_view text);
std::uint8_t ReadKeyCode();
void PauseMs(int milliseconds);

// Writes what a started program wrote (DOS line ends, any bytes) as teletype output, as
// WriteText does, and shows it at once. It never ends the program, whose child still runs: a
// Ctrl-Break pending meanwhile ends it at the next operation that can.
void ShowProgramText(std::string_view bytes);

// The longest line ReadLine holds while it is being typed.
constexpr std::size_t kTypedLineCapacity = 126;
using TypedLine = FixedText<kTypedLineCapacity>;

// Reads one typed line with echo at the cursor and returns its first max characters.
TypedLine ReadLine(std::size_t max);

// Hands the terminal to another program and takes it back (see ConsoleHost).
void SuspendConsole();
void ResumeConsole();

// The terminal handed to another program for as long as this lives, taken back at its end:
// the caller that starts a program holds one around the run.
struct ConsoleHandOver {
  ConsoleHandOver() { SuspendConsole(); }
  ~ConsoleHandOver() { ResumeConsole(); }
  ConsoleHandOver(const ConsoleHandOver&) = delete;
  ConsoleHandOver& operator=(const ConsoleHandOver&) = delete;
};
