// The command-line parser on lines built from pieces of the three kinds. Besides not
// crashing it must hold:
// - round trip: a command word, Name pieces as its arguments and a Name as the redirection
//   target parse back into exactly those pieces, each one word and one operand (never a
//   switch, never split at its blanks, its ">" or "/" never syntax), and a Name operand reads
//   as that one path component, or is refused when it holds a separator or is "." or "..";
// - on any line, the characters of Name and Words pieces are never syntax: replacing the
//   ones that would be (blanks of a Name, ">", "/", "\", ".", "=") by letters changes no
//   word, switch or redirection, and no word boundary falls inside a Name.
// Input: pieces, each a kind byte (low two bits; the rest its length) and its characters.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/command_parser.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  fprintf(stderr, "command parser: %s\n", what);
  std::abort();
}

bool IsBuiltIn(std::string_view word) {
  for (std::string_view name : {"cd", "md", "rd", "dir", "del", "copy", "move", "deltree", "ren"})
    if (word == name) return true;
  return false;
}

struct Piece {
  CharKind Kind;
  std::string Text;
};

std::vector<Piece> ReadPieces(const std::uint8_t* data, std::size_t size) {
  std::vector<Piece> pieces;
  for (std::size_t i = 0; i < size;) {
    auto kind = static_cast<CharKind>(data[i] % 3);
    std::size_t length = std::min<std::size_t>(data[i] >> 2, size - i - 1);
    ++i;
    pieces.push_back(Piece{kind, std::string(reinterpret_cast<const char*>(data + i), length)});
    i += length;
  }
  return pieces;
}

// A Name or Words character that the line's own text would read as syntax.
bool LooksLikeSyntax(char c) {
  return std::string_view(" \t>/\\.=").find(c) != std::string_view::npos;
}

CommandTail Neutralised(const CommandTail& line) {
  CommandTail copy;
  for (std::size_t i = 0; i < line.Length(); ++i) {
    char c = line.View()[i];
    CharKind kind = line.KindAt(i);
    bool blankOfWords = kind == CharKind::Words && (c == ' ' || c == '\t');  // these do split
    if (kind != CharKind::Syntax && !blankOfWords && LooksLikeSyntax(c))
      c = 'Q';  // in no command word and not in NUL
    copy.Add(std::string_view(&c, 1), kind);
  }
  return copy;
}

bool SameSpans(const TextSpan* a, const TextSpan* b, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    if (a[i].Start != b[i].Start || a[i].Length != b[i].Length) return false;
  return true;
}

bool SameStructure(const ParsedCommand& a, const ParsedCommand& b) {
  return a.Verb.Start == b.Verb.Start && a.Verb.Length == b.Verb.Length &&
         a.WordCount == b.WordCount && a.OperandCount == b.OperandCount &&
         a.SwitchCount == b.SwitchCount && a.Output == b.Output && a.BadSyntax == b.BadSyntax &&
         a.Body.Length() == b.Body.Length() && a.OutputFile.Length() == b.OutputFile.Length() &&
         SameSpans(a.Words.data(), b.Words.data(), a.WordCount) &&
         SameSpans(a.Operands.data(), b.Operands.data(), a.OperandCount) &&
         SameSpans(a.Switches.data(), b.Switches.data(), a.SwitchCount);
}

// Whether a span begins or ends inside a run of Name characters.
bool CutsAName(const CommandTail& line, TextSpan span) {
  std::size_t end = span.Start + span.Length;
  bool startCuts = span.Start > 0 && span.Start < line.Length() &&
                   line.KindAt(span.Start) == CharKind::Name &&
                   line.KindAt(span.Start - 1) == CharKind::Name;
  bool endCuts = end > 0 && end < line.Length() && line.KindAt(end) == CharKind::Name &&
                 line.KindAt(end - 1) == CharKind::Name;
  return startCuts || endCuts;
}

void CheckAnyLine(const std::vector<Piece>& pieces) {
  CommandTail line;
  for (const Piece& piece : pieces) line.Add(piece.Text, piece.Kind);
  ParsedCommand parsed = ParseCommandLine(line, IsBuiltIn);
  ParsedCommand neutral = ParseCommandLine(Neutralised(line), IsBuiltIn);
  if (!SameStructure(parsed, neutral)) Fail("a Name or Words character was read as syntax");
  if (CutsAName(parsed.Body, parsed.Verb)) Fail("the command word cuts a Name");
  for (std::size_t i = 0; i < parsed.WordCount; ++i)
    if (CutsAName(parsed.Body, parsed.Words[i])) Fail("a word boundary inside a Name");
}

// The command word, the Name pieces as arguments, the last Name as the redirection target.
void CheckRoundTrip(const std::vector<Piece>& pieces) {
  std::vector<std::string> names;
  for (const Piece& piece : pieces)
    if (!piece.Text.empty()) names.push_back(piece.Text);
  if (names.empty()) return;
  std::string target = names.back();
  names.pop_back();
  CommandTail line("copy");
  std::vector<std::string> arguments;
  for (const std::string& name : names) {
    if (line.Length() + 1 + name.size() + 2 + target.size() > kCommandTailLimit) break;
    line.AddSyntax(" ").AddName(name);
    arguments.push_back(name);
  }
  bool redirected = line.Length() + 2 + target.size() <= kCommandTailLimit;
  if (redirected) line.AddSyntax(" >").AddName(target);
  ParsedCommand parsed = ParseCommandLine(line, IsBuiltIn);
  if (SpanText(parsed.Body, parsed.Verb) != "copy") Fail("the command word changed");
  if (parsed.WordCount != arguments.size() || parsed.OperandCount != arguments.size() ||
      parsed.SwitchCount != 0 || parsed.BadSyntax)
    Fail("the Names are not one operand each");
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (SpanText(parsed.Body, parsed.Words[i]) != arguments[i]) Fail("a Name came back changed");
    PathArgument path = ReadPathArgument(parsed.Body, parsed.Operands[i]);
    const std::string& name = arguments[i];
    bool refusable = name == "." || name == ".." || name.find_first_of("\\/") != std::string::npos;
    if (path.Refused != refusable) Fail("a Name path refused wrongly");
    if (!refusable && (path.Path != name || path.Pattern)) Fail("a Name path is not the Name");
  }
  if (redirected) {
    std::string folded;
    for (char c : target) folded += c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
    bool nul = folded == "NUL" || folded == "NUL:";
    if (parsed.OutputFile.View() != target) Fail("the target came back changed");
    if (!nul && parsed.Output != OutputTarget::File) Fail("the target is not a file");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<Piece> pieces = ReadPieces(data, size);
  CheckAnyLine(pieces);
  CheckRoundTrip(pieces);
  return 0;
}
