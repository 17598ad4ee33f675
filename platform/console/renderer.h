// The renderer: turns the screen model into the bytes that make a terminal show it. It keeps
// a shadow of what the terminal shows (cells, cursor, attributes) and sends only what differs,
// so a Present after a small change writes a few bytes. It reads the model and looks only at
// the cells the model's damage names; it writes into a byte buffer the caller sends to the
// terminal.
// The model's cells sit at the terminal's top-left corner; columns and rows count from 1.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/console/screen_model.h"

// What the terminal understands, as terminfo strings (parameterised ones are filled in by
// the terminfo module). An empty string means the terminal lacks the capability.
struct TerminalCaps {
  std::string CursorAddress;    // cup: row, column from 0
  std::string ColumnAddress;    // hpa: column from 0
  std::string CursorRight;      // cuf: count
  std::string SetForeground;    // setaf: colour number
  std::string SetBackground;    // setab
  std::string OriginalPair;     // op: default foreground and background
  std::string ResetAttributes;  // sgr0 (without CharsetReset)
  std::string CharsetReset;     // what sgr0 has to choose the ASCII character set, or empty
  std::string Bold;
  std::string Blink;
  std::string Reverse;
  std::string Clear;                   // clears the whole screen and homes the cursor
  std::string EraseLine;               // el: clears from the cursor to the end of its line
  std::string ShowCursor;              // cnorm
  std::string Bell;                    // bel
  std::string RequestCursor;           // u7: asks for a cursor position report
  std::string PasteOn;                 // BE: bracketed paste on (marks around pasted text)
  std::string PasteOff;                // BD: bracketed paste off
  int Colours = 0;                     // 0, 8, 16, 256 ...
  bool BackgroundColourErase = false;  // bce: clearing fills with the current background
  bool ScrollsAtLastCell = false;      // am without xenl: writing the bottom-right cell scrolls
  bool Utf8 = true;                    // else characters are sent as ASCII stand-ins
};

// The capabilities of the terminal description loaded by setupterm.
TerminalCaps LoadTerminalCaps();

// The capabilities of an ANSI (ECMA-48) terminal with 16 colours, for terminals terminfo
// does not know.
TerminalCaps AnsiTerminalCaps();

// Gives a terminal whose description has no bracketed-paste strings xterm's, when its name
// says it is of a family that has the mode (xterm, tmux, screen and their variants).
void AddBracketedPaste(TerminalCaps& caps, std::string_view terminalName);

// Makes the capabilities those of a terminal without colours: no colour sequence is then
// ever sent, and the colours show as bold and reverse video as on a monochrome terminal.
void DropColours(TerminalCaps& caps);

// An attribute state of the terminal in its own terms.
struct TerminalPen {
  int Foreground = -1;  // terminal colour number, -1 the default
  int Background = -1;
  bool Bold = false;
  bool Blink = false;
  bool Reverse = false;

  bool operator==(const TerminalPen&) const = default;
};

// An attribute string, and whether it is a plain SGR sequence ("\033[1;34m"), whose
// parameters join with those of the SGR sequences next to it into one.
struct AttributeString {
  std::string Text;
  bool Sgr = false;
};

// The terminal colour a PC foreground shows as (-1 none), and whether it also needs bold (a
// bright foreground without bright colours).
struct ForegroundPen {
  std::int8_t Colour = -1;
  bool Bold = false;
};

// The terminal colour a PC background shows as (-1 none), and whether it needs reverse video
// instead (a background other than black without colours).
struct BackgroundPen {
  std::int8_t Colour = -1;
  bool Reverse = false;
};

// What the shadow holds where the terminal shows something unknown: a background no cell of
// the model has, so it never looks the same as one.
constexpr Cell kUnknownCell{'?', kTerminalColour, 0xFE, false};

struct Renderer {
  TerminalCaps Caps;
  // The attributes each PC colour shows with on this terminal: foregrounds 0-15, backgrounds
  // 0-7, and whether blinking shows.
  std::array<ForegroundPen, 16> ForegroundPens;
  std::array<BackgroundPen, 8> BackgroundPens;
  bool BlinkShown = false;
  // The attribute strings, classified once; the colours filled in once: foregrounds 0-15 and
  // backgrounds 0-7.
  AttributeString Reset;
  AttributeString Original;
  AttributeString Bold;
  AttributeString Blink;
  AttributeString Reverse;
  std::array<AttributeString, 16> Foregrounds;
  std::array<AttributeString, 8> Backgrounds;
  // The cursor motions are the ECMA-48 ones ("\033[%i%p1%d;%p2%dH", and "\033[%i%p1%dG" and
  // "\033[%p1%dC" or none): the renderer then writes them itself, without the interpreter.
  bool EcmaMotion = false;
  int Width = kScreenColumns;  // the terminal's size
  int Height = kScreenRows;
  // What the terminal shows: each cell, or kUnknownCell where it shows something unknown.
  Cell Shadow[kScreenRows][kScreenColumns];
  // The terminal's cursor, 0 when unknown (after column 80 the terminal waits to wrap).
  int CursorColumn = 0;
  int CursorRow = 0;
  TerminalPen Pen;
  bool PenKnown = false;
  bool CursorShown = false;
  bool ClearPending = true;  // clear the terminal and draw every cell at the next Present
  bool ModesSet = false;     // the program's modes (bracketed paste) are on
  bool NoticeShown = false;  // the terminal shows the "too small" notice instead of the model
};

// Sets up a renderer for a terminal of the given capabilities; its first Present clears the
// terminal and draws everything.
void StartRenderer(Renderer& renderer, const TerminalCaps& caps);

// Records a new terminal size; the next Present clears and draws everything anew.
void ResizeRenderer(Renderer& renderer, int width, int height);

// Forgets what the terminal shows (another program has used it). Damaged cells are sent
// again; the others stay as that program left them; the program's modes are set again.
void ForgetTerminal(Renderer& renderer);

// Appends what makes the terminal show the model, with its cursor where the model's cursor
// is, and the program's modes on. Only the damaged cells are looked at (all of them after a
// resize or at the first call). A terminal smaller than the model gets a notice instead.
void RenderModel(Renderer& renderer, const ScreenModel& model, const ScreenDamage& damage,
                 std::string& out);

// Appends what hands the terminal to another program: the attributes of the model's current
// colours (so its output appears in them), a visible cursor, and the program's modes off.
void RenderHandOver(Renderer& renderer, const ScreenModel& model, std::string& out);

// The bytes that leave the terminal for the shell: default attributes, a visible cursor, the
// cursor where the model's cursor is, the program's modes off.
std::string RenderRestore(const Renderer& renderer, const ScreenModel& model);
// The same, written into a buffer of the given capacity (cut off beyond it), for the buffer a
// signal handler reads; returns their length. Only the buffer is written (and, for a cursor
// address that is not ECMA-48's, a string made on the way).
std::size_t RenderRestore(const Renderer& renderer, const ScreenModel& model, char* buffer,
                          std::size_t capacity);

// The notice shown on a terminal smaller than the model.
std::string TooSmallNotice(int width, int height);
