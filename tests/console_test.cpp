// The console's writing rules, its colour operations, the key protocol and ReadLine's
// editing keys, against the scripted host.
#include <gtest/gtest.h>

#include "platform/console/console.h"
#include "platform/process/program_end.h"
#include "tests/console_test_host.h"

namespace {

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override { StartTestConsole(); }
};

TEST_F(ConsoleTest, WritingFollowsTheTeletypeRules) {
  MoveCursor(78, 3);
  WriteText("abcd");  // wraps after column 80
  EXPECT_EQ(RowText(3).substr(77), "abc");
  EXPECT_EQ(RowTextTrimmed(4), "d");
  EXPECT_EQ(Screen.CursorColumn, 2);

  WriteText("\r");
  EXPECT_EQ(Screen.CursorColumn, 1);
  WriteText("\b\b");  // not past column 1
  EXPECT_EQ(Screen.CursorColumn, 1);
  WriteText("xy\n");  // LF keeps the column
  EXPECT_EQ(Screen.CursorColumn, 3);
  EXPECT_EQ(Screen.CursorRow, 5);
  WriteText("\a");
  EXPECT_EQ(TestHost.Bells, 1);
  EXPECT_EQ(RowTextTrimmed(5), "");  // the bell writes nothing
}

TEST_F(ConsoleTest, MovingDownFromTheLastRowScrollsInTheCurrentColours) {
  MoveCursor(1, 1);
  WriteText("top");
  MoveCursor(1, 25);
  WriteText("bottom");
  SetBackground(4);
  WriteLine();
  EXPECT_EQ(RowTextTrimmed(24), "bottom");
  EXPECT_EQ(RowTextTrimmed(1), "");
  EXPECT_EQ(CellAt(Screen, 40, 25).Background, 4);
  EXPECT_EQ(Screen.CursorRow, 25);

  MoveCursor(80, 25);  // writing the last cell scrolls too
  WriteText("z");
  EXPECT_EQ(RowText(24)[79], 'z');
}

TEST_F(ConsoleTest, ColoursAndPositions) {
  SetTextColour(17);  // 16 and up: blink
  EXPECT_EQ(Screen.Foreground, 1);
  EXPECT_TRUE(Screen.Blink);
  SetBackground(12);  // background taken mod 8, foreground and blink kept
  EXPECT_EQ(Screen.Background, 4);
  EXPECT_TRUE(Screen.Blink);
  SetTextColour(14);
  EXPECT_FALSE(Screen.Blink);
  WriteText("x");
  EXPECT_EQ(CellAt(Screen, 1, 1), (Cell{'x', 14, 4, false}));

  ResetColours();
  EXPECT_EQ(Screen.Foreground, kTerminalColour);
  EXPECT_EQ(Screen.Background, kTerminalColour);

  MoveCursor(5, 6);
  for (auto [column, row] : {std::pair{0, 3}, {81, 3}, {3, 0}, {3, 26}}) MoveCursor(column, row);
  EXPECT_EQ(Screen.CursorColumn, 5);  // positions off the screen are ignored
  EXPECT_EQ(Screen.CursorRow, 6);

  SetBackground(1);
  ClearScreen();
  EXPECT_EQ(CellAt(Screen, 80, 25).Background, 1);
  EXPECT_EQ(Screen.CursorColumn, 1);
  EXPECT_EQ(Screen.CursorRow, 1);
}

TEST_F(ConsoleTest, ExtendedKeysArriveAsZeroThenTheirCode) {
  PushKey('a');
  PushExtendedKey(Keys::Up);
  PushKey(13);
  EXPECT_EQ(ReadKeyCode(), 'a');
  EXPECT_EQ(ReadKeyCode(), 0);
  EXPECT_EQ(ReadKeyCode(), Keys::Up);
  EXPECT_EQ(ReadKeyCode(), 13);
}

TEST_F(ConsoleTest, PausesRunOnTheVirtualClockAndPresentFirst) {
  int presents = TestHost.Presents;
  PauseMs(700);
  EXPECT_EQ(TestHost.ClockMs, 700);
  EXPECT_GT(TestHost.Presents, presents);
}

TEST_F(ConsoleTest, CtrlBreakEndsTheProgramWithCaretC) {
  MoveCursor(1, 10);
  PushBreak();
  try {
    ReadKeyCode();
    FAIL() << "the break did not end the program";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.ExitCode, 255);
  }
  EXPECT_EQ(RowTextTrimmed(10), "^C");
  EXPECT_EQ(Screen.CursorRow, 11);

  RequestBreak();  // a break pressed meanwhile ends at the next write
  try {
    WriteText("never");
    FAIL() << "the break did not end the program";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.ExitCode, 255);
  }
  EXPECT_EQ(RowTextTrimmed(11), "^C");
}

struct ReadLineCase {
  const char* Name;
  std::string Template;   // the line typed before, for Ctrl-D and Ctrl-F
  std::vector<int> Keys;  // negative: an extended key with that code
  std::size_t Max;
  std::string Result;
  std::string Echo;  // row 10 afterwards, from column 1
};

class ReadLineTest : public ConsoleTest, public ::testing::WithParamInterface<ReadLineCase> {};

TEST_P(ReadLineTest, EditsTheLine) {
  const ReadLineCase& c = GetParam();
  if (!c.Template.empty()) {
    MoveCursor(1, 9);
    PushText(c.Template);
    PushKey(13);
    ReadLine(126);
  }
  MoveCursor(1, 10);
  PushKeys(c.Keys);
  PushKey(13);
  EXPECT_EQ(ReadLine(c.Max).View(), c.Result);
  EXPECT_EQ(RowTextTrimmed(10), c.Echo);
  EXPECT_EQ(Screen.CursorColumn, 1);  // Enter writes CR LF
  EXPECT_EQ(Screen.CursorRow, 11);
}

std::vector<int> Chars(std::string_view text) { return {text.begin(), text.end()}; }

std::vector<int> Concat(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ReadLineTest,
    ::testing::Values(
        ReadLineCase{"Plain", "", Chars("hello"), 60, "hello", "hello"},
        ReadLineCase{"BackspaceAndCtrlS", "", Concat(Chars("abc"), {8, 19, 'x'}), 60, "ax", "ax"},
        ReadLineCase{"BackspaceOnEmptyLine", "", {8, 'q'}, 60, "q", "q"},
        ReadLineCase{"EscapeClearsAll", "", Concat(Chars("abc"), {27, 'z'}), 60, "z", "z"},
        ReadLineCase{"CtrlAClearsAll", "", Concat(Chars("abc"), {1}), 60, "", ""},
        ReadLineCase{"CtrlDRetypesOne", "quake", Concat(Chars("Q"), {4, 4}), 60, "Qua", "Qua"},
        ReadLineCase{"CtrlFRetypesTheRest", "quake", Concat(Chars("Q"), {6}), 60, "Quake", "Quake"},
        ReadLineCase{
            "ExtendedKeysAndControlsIgnored", "", {-72, 'a', 26, 9, -75, 'b'}, 60, "ab", "ab"},
        ReadLineCase{"MaxCutsTheResultNotTheEcho", "", Chars("abcdefgh"), 5, "abcde", "abcdefgh"},
        ReadLineCase{"CodePage437Characters", "", {0xFE, 0x82}, 60, "\xFE\x82", "\xFE\x82"}),
    [](const auto& test) { return std::string(test.param.Name); });

// A paste into a line types its printable characters; its line ends, Backspaces, Escapes,
// Ctrl-D and Ctrl-F and its extended keys edit nothing. Typed keys around it still do.
TEST_F(ConsoleTest, APasteTypesItsPrintableCharactersOnly) {
  struct Case {
    std::string Typed, Pasted, TypedAfter, Result;
  };
  for (const Case& c : {Case{"ab", "cd", "e", "abcde"}, Case{"", "x\ry\nz", "", "xyz"},
                        Case{"abc", "\b\x7f\x1b\x01\x13", "", "abc"},
                        Case{"", "\x04\x06\tq\x1a", "", "q"}, Case{"ab", "cd", "\b", "abc"}}) {
    SCOPED_TRACE("pasted: " + c.Pasted);
    StartTestConsole();
    MoveCursor(1, 9);
    PushText("quake\r");  // the template Ctrl-D and Ctrl-F would retype from
    ReadLine(126);
    MoveCursor(1, 10);
    PushText(c.Typed);
    PushPaste(c.Pasted);
    PushKeyPress(KeyPress{72, true, true});  // a pasted Up: ignored, its code too
    PushText(c.TypedAfter);
    PushKey(13);
    EXPECT_EQ(ReadLine(126).View(), c.Result);
    EXPECT_EQ(RowTextTrimmed(10), c.Result);
    EXPECT_EQ(Screen.CursorRow, 11);
    EXPECT_EQ(KeysLeft(), 0u);
  }
}

// A paste is no key: a key read passes over it to the next key typed.
TEST_F(ConsoleTest, AKeyReadPassesOverAPaste) {
  PushPaste("y\r\x1b");
  PushKeyPress(KeyPress{80, true, true});
  PushKey('n');
  PushExtendedKey(Keys::Down);
  EXPECT_EQ(ReadKeyCode(), 'n');
  EXPECT_EQ(ReadKeyCode(), 0);
  EXPECT_EQ(ReadKeyCode(), Keys::Down);
  EXPECT_EQ(KeysLeft(), 0u);
}

TEST_F(ConsoleTest, ReadLineHoldsAtMost126Characters) {
  MoveCursor(1, 10);
  PushText(std::string(130, 'k'));
  PushKey(13);
  EXPECT_EQ(ReadLine(126).Length(), 126u);
  EXPECT_EQ(Screen.CursorRow, 12);  // 126 echoed characters cover row 10 and part of row 11
}

}  // namespace
