// The command line as a value: the redirection taken out, the command word, the argument words
// (what a program receives), and for the built-in commands their switches and operands. Only
// characters of the program's own text (Syntax) are read as syntax: blanks of a Name never
// split a word, and ">" or "/" that come from a Name or typed Words are ordinary characters.
// Parsing touches neither the disk nor the screen.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos/command_text.h"

// The characters of a command line that reach the interpreter.
using CommandTail = CommandText<kCommandTailLimit>;

// A run of characters of a command line.
struct TextSpan {
  std::size_t Start = 0;
  std::size_t Length = 0;
};

enum class OutputTarget : std::uint8_t { Screen, Nul, File, AppendFile };

// No line of 124 characters holds more words than this.
constexpr std::size_t kMaxWords = kCommandTailLimit / 2 + 1;

struct ParsedCommand {
  CommandTail Body;  // the line with its redirection replaced by a blank
  TextSpan Verb;     // the command word
  std::size_t WordCount = 0;
  std::array<TextSpan, kMaxWords> Words{};  // the words after the command word
  std::size_t OperandCount = 0;
  std::array<TextSpan, kMaxWords> Operands{};  // the words that are not switches
  std::size_t SwitchCount = 0;
  // Each switch without its "/": "AD", "B", "Y"; every "/" can begin one.
  std::array<TextSpan, kCommandTailLimit> Switches{};
  OutputTarget Output = OutputTarget::Screen;
  CommandTail OutputFile;  // the redirection target for File and AppendFile
  bool BadSyntax = false;  // a ">" with no target
};

// Tells whether a word names a built-in command; "cd.." and "cd\" end the command word at
// the "." or "\" only then.
using BuiltInTest = bool (*)(std::string_view word);

ParsedCommand ParseCommandLine(const CommandTail& line, BuiltInTest isBuiltIn);

// The characters of a span, and whether all of them are the line's own syntax.
std::string_view SpanText(const CommandTail& line, TextSpan span);
bool IsSyntax(const CommandTail& line, TextSpan span);

// The rest of a line from a position on, the kinds kept (what IF hands back).
CommandTail TailFrom(const CommandTail& line, std::size_t start);

// An operand read as a DOS path.
struct PathArgument {
  std::string Path;      // components joined by "\", a "..." of the line's text expanded
  bool Pattern = false;  // the last component holds "*" or "?" of the line's own text
  // A Name or Words piece holds a separator or is "." or "..", or the path starts at the root.
  bool Refused = false;
};

// Reads an operand as a path. Components are split only at separators of the line's own
// text; "..." there means two levels up ("...." three). A component holding Name or Words
// characters is taken literally: never a wildcard, never more than one component.
PathArgument ReadPathArgument(const CommandTail& line, TextSpan word);
