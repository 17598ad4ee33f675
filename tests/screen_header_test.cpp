// The header lines, the centring rule and the title sweep.
#include <gtest/gtest.h>

#include <vector>

#include "frame/program_state.h"
#include "frame/screen_header.h"
#include "platform/console/console.h"
#include "tests/console_test_host.h"
#include "tests/test_support.h"

namespace {

class HeaderTest : public GameDirTest {};

TEST_F(HeaderTest, CenterColumnSitsSlightlyLeftOfCentre) {
  struct Case {
    std::size_t Length;
    int Column;
  };
  for (Case c : {Case{18, 30}, {34, 22}, {0, 39}, {1, 39}, {78, 0}, {79, 0}, {81, -1}})
    EXPECT_EQ(CenterColumn(std::string(c.Length, 'x')), c.Column) << c.Length;
}

TEST_F(HeaderTest, WriteHeaderCentresEachLineOnRowsOneToThree) {
  MoveCursor(5, 10);
  WriteHeader("Qovana v3.0 (QOVA)", "", std::string(120, 'w'));
  EXPECT_EQ(RowText(1).substr(29, 18), "Qovana v3.0 (QOVA)");
  EXPECT_EQ(RowText(1)[28], ' ');
  // An empty line moves to column 39 and writes only the line end; a 120-character line is
  // cut to 100, centred at (79 - 100) / 2 = -10, which is ignored: it is written from where
  // the cursor stands, column 1 of row 3, and wraps.
  EXPECT_EQ(RowTextTrimmed(2), "");
  EXPECT_EQ(RowText(3), std::string(80, 'w'));
  EXPECT_EQ(RowTextTrimmed(4), std::string(20, 'w'));
  EXPECT_EQ(Screen.CursorColumn, 1);
  EXPECT_EQ(Screen.CursorRow, 5);
}

// Records every letter the sweep draws with its colour.
std::vector<int> FirstLetterColours(int count) {
  std::vector<int> colours;
  for (int i = 0; i < count; ++i) colours.push_back(RandomBelow(20));
  return colours;
}

TEST_F(HeaderTest, TheColourSequenceIsFixedForEveryRun) {
  EXPECT_EQ(FirstLetterColours(10), (std::vector<int>{0, 0, 17, 4, 5, 13, 6, 3, 7, 8}));
  std::vector<int> later = FirstLetterColours(10);
  EXPECT_NE(later, (std::vector<int>{0, 0, 17, 4, 5, 13, 6, 3, 7, 8}));
  State = ProgramState{};  // a new run starts the sequence again
  EXPECT_EQ(FirstLetterColours(5), (std::vector<int>{0, 0, 17, 4, 5}));
}

TEST_F(HeaderTest, TitleSweepLeavesALineOnRowFive) {
  MoveCursor(1, 5);
  WriteText("ab");  // columns 1 and 2 are not touched
  SetBackground(1);
  TitleSweep();
  std::string row = RowText(5);
  EXPECT_EQ(row.substr(0, 2), "ab");
  EXPECT_EQ(row.substr(2, 76), std::string(76, '\xC4'));
  EXPECT_EQ(row.substr(78), "  ");
  for (int column = 3; column <= 80; ++column) {
    EXPECT_EQ(CellAt(Screen, column, 5).Foreground, 7) << column;
    EXPECT_EQ(CellAt(Screen, column, 5).Background, 1) << column;  // background never set
  }
  EXPECT_EQ(RowText(6)[0], ' ');
  EXPECT_EQ(Screen.CursorColumn, 2);
  EXPECT_EQ(Screen.CursorRow, 6);
  EXPECT_EQ(Screen.Foreground, 7);
  EXPECT_EQ(TestHost.ClockMs, kSweepMs);  // a 5 ms pause per letter drawn
}

TEST_F(HeaderTest, TheFirstStepsColourTheirLettersFromTheSequence) {
  // After the fifth pause the first step has drawn Q U A K E at columns 4 to 8; after the
  // tenth the second step has drawn them at columns 5 to 9 with a line at column 4.
  std::vector<Cell> firstStep, secondStep;
  TestHost.OnPause = [&] {
    if (TestHost.PauseCount == 5)
      for (int column = 4; column <= 8; ++column) firstStep.push_back(CellAt(Screen, column, 5));
    if (TestHost.PauseCount == 10)
      for (int column = 4; column <= 9; ++column) secondStep.push_back(CellAt(Screen, column, 5));
  };
  TitleSweep();
  ASSERT_EQ(firstStep.size(), 5u);
  std::string word;
  for (const Cell& cell : firstStep) word += static_cast<char>(cell.Char);
  EXPECT_EQ(word, "QUAKE");
  struct Colour {
    int Foreground;
    bool Blink;
  };
  Colour expected[] = {{0, false}, {0, false}, {1, true}, {4, false}, {5, false}};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(firstStep[i].Foreground, expected[i].Foreground) << i;
    EXPECT_EQ(firstStep[i].Blink, expected[i].Blink) << i;
  }
  ASSERT_EQ(secondStep.size(), 6u);
  EXPECT_EQ(secondStep[0].Char, 196);
  EXPECT_EQ(secondStep[0].Foreground, 7);
  int second[] = {13, 6, 3, 7, 8};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(secondStep[i + 1].Foreground, second[i]) << i;
}

}  // namespace
