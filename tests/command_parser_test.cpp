// The command-line parser: what is syntax and what is data, the command word, switches,
// operands, redirection and path operands. No disk is touched.
#include "platform/dos/command_parser.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/dos/command_interpreter.h"

namespace {

// A piece of a command line: its kind and text.
struct Piece {
  // Kept per character once the line is built, so two neighbouring characters of one word can
  // differ in kind.
  CharKind Kind;
  std::string Text;
};

// Syntax is the line's own text: only here do ">" and "/" act as redirection and switch, and
// blanks part words.
Piece S(std::string text) { return {CharKind::Syntax, std::move(text)}; }
// A Name is data that stays in one word, blanks and all: "a >b|c" comes back as a single operand.
Piece N(std::string text) { return {CharKind::Name, std::move(text)}; }
// Words lie between the two: blanks still split them, but ">out" and "/y" stay plain operands.
Piece W(std::string text) { return {CharKind::Words, std::move(text)}; }

// Nothing is put between pieces, so they touch unless one brings its own blank: S("tool x"), N("a
// b"), S("y z") gives the words "xa by" and "z".
CommandTail Line(const std::vector<Piece>& pieces) {
  CommandTail line;
  for (const Piece& piece : pieces) line.Add(piece.Text, piece.Kind);
  return line;
}

// The spans are offsets, so line must be the text they were made for, which is the parsed
// command's Body. Entries from count on are not read.
std::vector<std::string> Texts(const CommandTail& line, const TextSpan* spans, std::size_t count) {
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < count; ++i) texts.emplace_back(SpanText(line, spans[i]));
  return texts;
}

using Strings = std::vector<std::string>;

// Words holds switches and operands together, in line order and with their slashes; Switches holds
// the text after each slash. "dir/ad/b" therefore has one word "/ad/b", two switches "ad" and "b",
// and no operand.
struct ParseCase {
  const char* Title;
  std::vector<Piece> Pieces;
  std::string Verb;
  Strings Words, Switches, Operands;
  // The defaults describe a line without redirection, so such cases leave out the last two fields.
  OutputTarget Output = OutputTarget::Screen;
  std::string OutputFile = {};
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ParseCase. Without it a failure would print the parameter as raw bytes.
void PrintTo(const ParseCase& c, std::ostream* out) { *out << c.Title; }

class ParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTest, SplitsTheLine) {
  const ParseCase& c = GetParam();
  ParsedCommand command = ParseCommandLine(Line(c.Pieces), IsBuiltInName);
  const CommandTail& body = command.Body;
  EXPECT_EQ(SpanText(body, command.Verb), c.Verb);
  EXPECT_EQ(Texts(body, command.Words.data(), command.WordCount), c.Words);
  EXPECT_EQ(Texts(body, command.Switches.data(), command.SwitchCount), c.Switches);
  EXPECT_EQ(Texts(body, command.Operands.data(), command.OperandCount), c.Operands);
  EXPECT_EQ(command.Output, c.Output);
  // The target keeps its spelling even when it is the null device: ">NUL" expects "NUL" and ">nul"
  // expects "nul", both with OutputTarget::Nul.
  EXPECT_EQ(command.OutputFile.View(), c.OutputFile);
  // Holds for the line of blanks too: an empty command word is no syntax error.
  EXPECT_FALSE(command.BadSyntax);
}

// The command word may end without a blank: "cd..." gives "cd" and "...", and "dir>>LOG" gives
// "dir", while "qccdos.exe" stays whole. A redirection and its target appear in neither Words nor
// Operands. "if" gets no special treatment here; its condition and command come back as plain
// words.
INSTANTIATE_TEST_SUITE_P(
    Lines, ParseTest,
    ::testing::Values(
        ParseCase{"FullScanListing",
                  {S("DIR /AD /B >TEMP.TXT")},
                  "DIR",
                  {"/AD", "/B"},
                  {"AD", "B"},
                  {},
                  OutputTarget::File,
                  "TEMP.TXT"},
        ParseCase{"QuickScanListing",
                  {S("dir /AD /B > temp.txt")},
                  "dir",
                  {"/AD", "/B"},
                  {"AD", "B"},
                  {},
                  OutputTarget::File,
                  "temp.txt"},
        ParseCase{"AttachedSwitches", {S("dir/ad/b")}, "dir", {"/ad/b"}, {"ad", "b"}, {}},
        ParseCase{"AppendRedirection",
                  {S("dir>>LOG")},
                  "dir",
                  {},
                  {},
                  {},
                  OutputTarget::AppendFile,
                  "LOG"},
        ParseCase{"NulInCapitals",
                  {S("md "), N("dir"), S("\\qc >NUL")},
                  "md",
                  {"dir\\qc"},
                  {},
                  {"dir\\qc"},
                  OutputTarget::Nul,
                  "NUL"},
        ParseCase{"CdDotDotDot", {S("cd...")}, "cd", {"..."}, {}, {"..."}},
        ParseCase{"CdDotDot", {S("cd..")}, "cd", {".."}, {}, {".."}},
        ParseCase{"CdBackslash", {S("cd\\")}, "cd", {"\\"}, {}, {"\\"}},
        ParseCase{"ProgramWithExtension", {S("qccdos.exe")}, "qccdos.exe", {}, {}, {}},
        ParseCase{"IfHandsOnTheRest",
                  {S("if exist temp.txt del temp.txt")},
                  "if",
                  {"exist", "temp.txt", "del", "temp.txt"},
                  {},
                  {"exist", "temp.txt", "del", "temp.txt"}},
        ParseCase{"NamesStayWhole",
                  {S("rename "), N("a >b|c"), S(" "), N("x /y")},
                  "rename",
                  {"a >b|c", "x /y"},
                  {},
                  {"a >b|c", "x /y"}},
        ParseCase{"EmptyNameLeavesNoWord",
                  {S("deltree /y "), N(""), S(" >nul")},
                  "deltree",
                  {"/y"},
                  {"y"},
                  {},
                  OutputTarget::Nul,
                  "nul"},
        ParseCase{"TypedWordsAreNeverSyntax",
                  {S("quake -game "), N("my patch"), S(" "), W("+set  x 1 >out /y")},
                  "quake",
                  {"-game", "my patch", "+set", "x", "1", ">out", "/y"},
                  {},
                  {"-game", "my patch", "+set", "x", "1", ">out", "/y"}},
        ParseCase{"ANameJoinsItsWord",
                  {S("tool x"), N("a b"), S("y z")},
                  "tool",
                  {"xa by", "z"},
                  {},
                  {"xa by", "z"}},
        ParseCase{"NameAsCommandWord", {N("a b"), S(" x")}, "a b", {"x"}, {}, {"x"}},
        ParseCase{"OnlyBlanks", {S("   ")}, "", {}, {}, {}}),
    [](const ::testing::TestParamInfo<ParseCase>& param) {
      // GoogleTest accepts only letters, digits and underscores here, and each title must be
      // unique within the suite.
      return std::string(param.param.Title);
    });

TEST(ParserTest, ARedirectionWithoutTargetIsBadSyntax) {
  EXPECT_TRUE(ParseCommandLine(Line({S("dir >")}), IsBuiltInName).BadSyntax);
  // An empty Name adds no characters, so the ">" is left without a target just as above.
  EXPECT_TRUE(ParseCommandLine(Line({S("dir > "), N("")}), IsBuiltInName).BadSyntax);
  // Here the ">" is data, so there is no redirection that could lack a target.
  EXPECT_FALSE(ParseCommandLine(Line({S("dir "), N(">")}), IsBuiltInName).BadSyntax);
}

// Every "/" of the line's own text begins a switch: a full line of them fits.
TEST(ParserTest, ALineOfSwitchesFits) {
  // Both lines are 124 characters long; the second has no blank after "dir", which makes room for
  // one more slash.
  for (const std::string& line : {"dir " + std::string(120, '/'), "dir" + std::string(121, '/')}) {
    ParsedCommand command = ParseCommandLine(Line({S(line)}), IsBuiltInName);
    EXPECT_EQ(SpanText(command.Body, command.Verb), "dir");
    // A slash directly followed by another still counts, as a switch without text: 124 - 4 = 120
    // for the first line, 124 - 3 = 121 for the second.
    EXPECT_EQ(command.SwitchCount, line.size() - line.find('/'));
    EXPECT_EQ(command.Output, OutputTarget::Screen);
    EXPECT_EQ(command.OutputFile.View(), "");
  }
}

// This is how the command behind an "if" gets parsed: the tail is cut at its first word and goes
// through the parser again.
TEST(ParserTest, TheRestOfALineKeepsItsKinds) {
  CommandTail line = Line({S("if exist "), N("a b"), S(" deltree /y "), N("a b")});
  ParsedCommand command = ParseCommandLine(line, IsBuiltInName);
  // The words are "exist", "a b", "deltree", "/y" and "a b"; Words[2] below is the inner command.
  ASSERT_EQ(command.WordCount, 5u);
  ParsedCommand rest =
      ParseCommandLine(TailFrom(command.Body, command.Words[2].Start), IsBuiltInName);
  EXPECT_EQ(SpanText(rest.Body, rest.Verb), "deltree");
  // Had the cut lost the kinds, the blank in "a b" would make two operands here.
  ASSERT_EQ(rest.OperandCount, 1u);
  EXPECT_EQ(SpanText(rest.Body, rest.Operands[0]), "a b");
  EXPECT_FALSE(IsSyntax(rest.Body, rest.Operands[0]));
}

struct PathCase {
  std::vector<Piece> Pieces;
  std::string Path;
  bool Pattern, Refused;
};

// In the line's own text three dots climb two levels and four climb three, and "*" makes a
// pattern. From a Name the same characters are literal, and a Name that is "." or ".." or holds a
// separator is refused, since it could not be one directory entry.
TEST(PathArgumentTest, OnlyTheLinesOwnTextIsSyntax) {
  for (const PathCase& c : {
           PathCase{{S("dir\\qc")}, "dir\\qc", false, false},
           PathCase{{S("...")}, "..\\..", false, false},
           PathCase{{S("....")}, "..\\..\\..", false, false},
           PathCase{{S("..\\a")}, "..\\a", false, false},
           PathCase{{S("\\games")}, "\\games", false, true},
           PathCase{{N("mydir"), S("\\*.qc")}, "mydir\\*.qc", true, false},
           PathCase{{N("a*"), S("\\progs.src")}, "a*\\progs.src", false, false},
           PathCase{{N("*")}, "*", false, false},      // a directory called "*"
           PathCase{{N("...")}, "...", false, false},  // a directory called "..."
           PathCase{{N("..")}, "..", false, true},
           PathCase{{N(".")}, ".", false, true},
           PathCase{{N(".."), S("\\qc")}, "..\\qc", false, true},
           PathCase{{N("a\\b")}, "a\\b", false, true},
           PathCase{{N("a/b")}, "a/b", false, true},
           PathCase{{W("x\\y")}, "x\\y", false, true},
       }) {
    CommandTail line = Line(c.Pieces);
    PathArgument argument = ReadPathArgument(line, TextSpan{0, line.Length()});
    EXPECT_EQ(argument.Path, c.Path) << line.View();
    // A "*" counts only if it is syntax: "mydir\*.qc" is a pattern, the Name "a*" before
    // "\progs.src" is not.
    EXPECT_EQ(argument.Pattern, c.Pattern) << line.View();
    // Path is compared for refused arguments as well, so a caller has to look at Refused and not
    // at an empty Path.
    EXPECT_EQ(argument.Refused, c.Refused) << line.View();
  }
}

// Random lines of random pieces: the parse never splits a Name, never reads syntax from data,
// and stays inside the line.
TEST(ParserTest, RandomLinesKeepEveryNameWhole) {
  // The fixed seed gives the same lines in each run, so a failure can be repeated.
  std::mt19937 random(1234);
  const std::string alphabet = " ab>/\\.*?;|&\"%$\t";
  for (int round = 0; round < 3000; ++round) {
    std::vector<Piece> pieces;
    // Counting down to and including 0 gives one to six pieces; their texts have 0 to 11
    // characters, so empty pieces occur too.
    for (int p = static_cast<int>(random() % 6); p >= 0; --p) {
      std::string text;
      for (int n = static_cast<int>(random() % 12); n > 0; --n)
        text += alphabet[random() % alphabet.size()];
      // The cast relies on the three kinds having the values 0 to 2.
      pieces.push_back({static_cast<CharKind>(random() % 3), text});
    }
    CommandTail line = Line(pieces);
    ParsedCommand command = ParseCommandLine(line, IsBuiltInName);
    ASSERT_LE(command.Body.Length(), line.Length());
    bool syntaxRedirect = false;
    for (std::size_t i = 0; i < line.Length(); ++i)
      syntaxRedirect =
          syntaxRedirect || (line.KindAt(i) == CharKind::Syntax && line.View()[i] == '>');
    // Checked in one direction only: a syntax ">" may still lack a target, so its presence
    // promises nothing about Output.
    if (!syntaxRedirect) {
      ASSERT_EQ(command.Output, OutputTarget::Screen) << line.View();
    }
    // Every character of a Name lies inside the command word or one word.
    for (std::size_t i = 0; i < command.Body.Length(); ++i) {
      // Only Name characters must be covered; blanks of the other kinds separate words and belong
      // to none.
      if (command.Body.KindAt(i) != CharKind::Name) continue;
      // The command word counts as well, because a Name can stand first, as in the "a b" case
      // above.
      bool inside = i >= command.Verb.Start && i < command.Verb.Start + command.Verb.Length;
      for (std::size_t w = 0; w < command.WordCount; ++w)
        inside = inside || (i >= command.Words[w].Start &&
                            i < command.Words[w].Start + command.Words[w].Length);
      ASSERT_TRUE(inside) << line.View() << " at " << i;
    }
    // The result is dropped: the call only has to return for whatever the parser took as a word,
    // switches included.
    for (std::size_t w = 0; w < command.WordCount; ++w)
      ReadPathArgument(command.Body, command.Words[w]);
  }
}

}  // namespace
