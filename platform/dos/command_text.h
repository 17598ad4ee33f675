// A command line as a CommandText: every character carries the kind of piece it came from, so
// the interpreter never mistakes a directory name or typed text for command syntax:
//  - Syntax: the program's own literal text, split on blanks, with redirection and switches;
//  - Name: one name (a directory name, a typed new name); it belongs whole to the word it
//    stands in, whatever characters it holds (blanks, ">", "|", "&", ";", quotes, "%", "\");
//  - Words: typed arguments, split on blanks but never read as syntax.
// The text form (what is cut and shown) is the characters in order.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/files/fixed_text.h"

enum class CharKind : std::uint8_t { Syntax, Name, Words };

template <std::size_t Capacity>
class CommandText {
 public:
  constexpr CommandText() = default;
  constexpr CommandText(std::string_view syntax) { AddSyntax(syntax); }  // NOLINT
  // A command line of a shorter text (such as the program's 79-character CommandLine) as one
  // of this capacity, the kinds kept; nothing is cut.
  template <std::size_t Other>
  constexpr CommandText(const CommandText<Other>& other) {  // NOLINT
    static_assert(Other <= Capacity, "a longer command line would be cut");
    Assign(other);
  }

  constexpr CommandText& AddSyntax(std::string_view text) { return Add(text, CharKind::Syntax); }
  constexpr CommandText& AddName(std::string_view text) { return Add(text, CharKind::Name); }
  constexpr CommandText& AddWords(std::string_view text) { return Add(text, CharKind::Words); }
  // Appends text whose characters all carry the given kind (what is beyond the capacity is cut).
  constexpr CommandText& Add(std::string_view text, CharKind kind) {
    std::size_t start = text_.Length();
    text_.Append(text);
    for (std::size_t i = start; i < text_.Length(); ++i) kinds_[i] = kind;
    return *this;
  }

  // Appends the characters from start up to end of another command line, the kinds kept
  // (what is beyond the capacity is cut).
  template <std::size_t Other>
  constexpr CommandText& AddRange(const CommandText<Other>& other, std::size_t start,
                                  std::size_t end) {
    if (start >= end) return *this;
    std::size_t at = text_.Length();
    text_.Append(other.View().substr(start, end - start));
    for (std::size_t i = at; i < text_.Length(); ++i) kinds_[i] = other.KindAt(start + (i - at));
    return *this;
  }

  // Copies another command line, cut to this capacity, the kinds kept.
  template <std::size_t Other>
  constexpr void Assign(const CommandText<Other>& other) {
    text_.Clear();
    AddRange(other, 0, other.Length());
  }

  constexpr std::string_view View() const { return text_.View(); }
  constexpr std::size_t Length() const { return text_.Length(); }
  constexpr CharKind KindAt(std::size_t index) const { return kinds_[index]; }

 private:
  FixedText<Capacity> text_;
  std::array<CharKind, Capacity> kinds_{};
};

// A command line as handed to RunCommand (up to 255 characters).
using CommandLineText = CommandText<255>;

// How a program a command line starts shows itself: as Text (a DOS one runs headless and its
// output is shown when it ends), or on its Own screen (the game: a DOS one gets a window).
enum class ProgramScreen { Text, Own };

// The most characters of a command line that reach the interpreter ("/C" and the line share
// a 126-character command tail).
constexpr std::size_t kCommandTailLimit = 124;
