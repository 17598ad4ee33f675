// The command line parser: redirection, command word, words, switches and path operands.
#include "platform/dos/command_parser.h"

#include <algorithm>
#include <vector>

#include "platform/dos/dos_path.h"

namespace {

bool IsSyntaxChar(const CommandTail& line, std::size_t i, char c) {
  return line.KindAt(i) == CharKind::Syntax && line.View()[i] == c;
}

// Blanks split words unless they belong to a Name.
bool IsBlankAt(const CommandTail& line, std::size_t i) {
  char c = line.View()[i];
  return line.KindAt(i) != CharKind::Name && (c == ' ' || c == '\t');
}

bool IsSyntaxSeparator(const CommandTail& line, std::size_t i) {
  return IsSyntaxChar(line, i, '\\') || IsSyntaxChar(line, i, '/');
}

CommandTail CopyRange(const CommandTail& line, std::size_t start, std::size_t end) {
  CommandTail copy;
  copy.AddRange(line, start, end);
  return copy;
}

bool NamesNul(std::string_view target) {
  return SameFolded(target, "NUL") || SameFolded(target, "NUL:");
}

// Copies the line into Body with every ">" and ">>" of its own text and their targets taken
// out; the last redirection counts.
void TakeRedirection(const CommandTail& line, ParsedCommand& command) {
  std::size_t i = 0, n = line.Length();
  while (i < n) {
    if (!IsSyntaxChar(line, i, '>')) {
      std::size_t run = i + 1;
      while (run < n && !IsSyntaxChar(line, run, '>')) ++run;
      command.Body.AddRange(line, i, run);
      i = run;
      continue;
    }
    bool append = i + 1 < n && IsSyntaxChar(line, i + 1, '>');
    i += append ? 2 : 1;
    while (i < n && IsBlankAt(line, i)) ++i;
    std::size_t start = i;
    while (i < n && !IsBlankAt(line, i) && !IsSyntaxChar(line, i, '>')) ++i;
    command.Body.AddSyntax(" ");
    command.OutputFile = CopyRange(line, start, i);
    if (start == i) {
      command.BadSyntax = true;
      continue;
    }
    std::string_view target = command.OutputFile.View();
    command.Output = NamesNul(target) ? OutputTarget::Nul
                     : append         ? OutputTarget::AppendFile
                                      : OutputTarget::File;
  }
}

// The end of the command word starting at start: a blank, or "/" or "=" of the line's own
// text; "." and "\" end it when what stands before them is a built-in command ("cd..").
std::size_t VerbEnd(const CommandTail& line, std::size_t start, BuiltInTest isBuiltIn) {
  std::size_t i = start;
  for (; i < line.Length(); ++i) {
    if (IsBlankAt(line, i) || IsSyntaxChar(line, i, '/') || IsSyntaxChar(line, i, '=')) break;
    bool mayEnd = IsSyntaxChar(line, i, '.') || IsSyntaxChar(line, i, '\\');
    if (mayEnd && i > start && isBuiltIn(line.View().substr(start, i - start))) break;
  }
  return i;
}

// Files a word as a program argument and, for the built-in commands, as an operand or as
// switches ("/AD/B" is two).
void AddWord(ParsedCommand& command, TextSpan word) {
  const CommandTail& body = command.Body;
  command.Words[command.WordCount++] = word;
  if (!IsSyntaxChar(body, word.Start, '/')) {
    command.Operands[command.OperandCount++] = word;
    return;
  }
  std::size_t end = word.Start + word.Length;
  for (std::size_t i = word.Start; i < end;) {
    std::size_t next = i + 1;
    while (next < end && !IsSyntaxChar(body, next, '/')) ++next;
    command.Switches[command.SwitchCount++] = TextSpan{i + 1, next - i - 1};
    i = next;
  }
}

}  // namespace

ParsedCommand ParseCommandLine(const CommandTail& line, BuiltInTest isBuiltIn) {
  ParsedCommand command;
  TakeRedirection(line, command);
  const CommandTail& body = command.Body;
  std::size_t i = 0, n = body.Length();
  while (i < n && IsBlankAt(body, i)) ++i;
  std::size_t verbEnd = VerbEnd(body, i, isBuiltIn);
  command.Verb = TextSpan{i, verbEnd - i};
  for (i = verbEnd;;) {
    while (i < n && IsBlankAt(body, i)) ++i;
    if (i >= n) break;
    std::size_t start = i;
    while (i < n && !IsBlankAt(body, i)) ++i;
    AddWord(command, TextSpan{start, i - start});
  }
  return command;
}

std::string_view SpanText(const CommandTail& line, TextSpan span) {
  return line.View().substr(span.Start, span.Length);
}

bool IsSyntax(const CommandTail& line, TextSpan span) {
  for (std::size_t i = span.Start; i < span.Start + span.Length; ++i)
    if (line.KindAt(i) != CharKind::Syntax) return false;
  return true;
}

CommandTail TailFrom(const CommandTail& line, std::size_t start) {
  return CopyRange(line, std::min(start, line.Length()), line.Length());
}

PathArgument ReadPathArgument(const CommandTail& line, TextSpan word) {
  PathArgument result;
  std::size_t end = word.Start + word.Length;
  std::vector<TextSpan> components;
  for (std::size_t i = word.Start; i <= end; ++i) {
    std::size_t start = i;
    while (i < end && !IsSyntaxSeparator(line, i)) ++i;
    if (i > start) components.push_back(TextSpan{start, i - start});
  }
  // A path from the root would lead out of the game directory; the program's own command lines
  // never start at the root, and one that does (a directory name left empty before "\qc")
  // must not reach the root's qc.
  if (word.Length > 0 && IsSyntaxSeparator(line, word.Start)) {
    result.Path.push_back('\\');
    result.Refused = true;
  }
  for (std::size_t c = 0; c < components.size(); ++c) {
    std::string_view text = SpanText(line, components[c]);
    bool own = IsSyntax(line, components[c]);
    bool dots = text.find_first_not_of('.') == std::string_view::npos;
    if (!own && ((dots && text.size() <= 2) || text.find_first_of("\\/") != std::string_view::npos))
      result.Refused = true;
    if (c > 0) result.Path += '\\';
    if (own && dots && text.size() >= 3) {
      for (std::size_t up = 1; up < text.size(); ++up)
        result.Path.append(up == 1 ? 0 : 1, '\\').append(2, '.');
    } else {
      result.Path += text;
    }
    if (own && c + 1 == components.size())
      result.Pattern = text.find_first_of("*?") != std::string_view::npos;
  }
  return result;
}
