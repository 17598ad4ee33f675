// The farewell panel after the game.
#include "launch/farewell_screen.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/console/console.h"
#include "tests/console_test_host.h"
#include "tests/test_support.h"

namespace {

using FarewellTest = GameDirTest;

TEST_F(FarewellTest, TheFarewellPanel) {
  // The margin checks rest on these colours: column 80 and row 24 must keep background 0, while
  // the panel's own cells turn to 4.
  SetTextColour(7);  // the command loop's colours
  SetBackground(0);
  // ShowFarewell reads a key before it draws, so one has to be queued or the script runs out, as
  // in the next test.
  PushKey('x');
  ShowFarewell();
  for (int row = 1; row <= 23; ++row) {
    // ASSERT ends the test at the first wrong cell; EXPECT could report up to 23 * 79 = 1817 of
    // them.
    for (int column = 1; column <= 79; ++column)
      ASSERT_EQ(CellAt(Screen, column, row).Background, 4) << column << "," << row;
    EXPECT_EQ(CellAt(Screen, 80, row).Background, 0) << row;
    EXPECT_EQ(CellAt(Screen, 80, row).Char, ' ') << row;
  }
  EXPECT_EQ(RowTextTrimmed(24), "");
  EXPECT_EQ(CellAt(Screen, 1, 24).Background, 0);
  // Offsets into RowText count from 0 and CellAt's columns from 1: substr(6, 7) covers columns 7
  // to 13, so the credit's colour starts at column 14.
  EXPECT_EQ(RowText(1).substr(6, 7), "QOVANA ");
  EXPECT_EQ(CellAt(Screen, 7, 1).Foreground, 15);
  EXPECT_EQ(CellAt(Screen, 14, 1).Foreground, 14);  // the credit line in yellow
  EXPECT_EQ(CellAt(Screen, 74, 1).Foreground, 14);
  EXPECT_EQ(RowText(1).substr(74, 5), "v3.0 ");
  EXPECT_EQ(CellAt(Screen, 75, 1).Foreground, 15);
  EXPECT_EQ(RowText(2).substr(0, 79), std::string(79, '\xC4'));
  EXPECT_EQ(RowTextTrimmed(3, 7),
            "Exactly why did you quit from THE best game of the century? Did you wet");
  EXPECT_EQ(RowTextTrimmed(6), std::string(29, ' ') + "Go on, i dare you!");
  EXPECT_EQ(RowTextTrimmed(8, 7), "Bit of info:");
  EXPECT_EQ(CellAt(Screen, 7, 8).Foreground, 14);
  EXPECT_EQ(RowTextTrimmed(12, 7), "Have fun! and score some frags for me as well!");
  EXPECT_NE(RowText(14).find("id Software"), std::string::npos);
  std::size_t id = RowText(14).find("id Software");
  EXPECT_EQ(CellAt(Screen, static_cast<int>(id) + 1, 14).Foreground, 14);
  EXPECT_NE(RowText(18).find("example.org"), std::string::npos);
  EXPECT_EQ(CellAt(Screen, 22, 22).Foreground, 7);
  // The cursor ends on the row below the panel, with the panel's background still the current one
  // although row 24's cells hold 0.
  EXPECT_EQ(Screen.CursorRow, 24);
  EXPECT_EQ(Screen.CursorColumn, 1);
  EXPECT_EQ(Screen.Foreground, 7);
  EXPECT_EQ(Screen.Background, 4);
}

TEST_F(FarewellTest, TheFarewellWaitsForAKeyBeforeDrawing) {
  MoveCursor(1, 5);
  WriteText("the game's last words");
  bool drawnBeforeKey = false;
  // The scripted key is taken first; the panel must not be there yet when it is read.
  TestHost.OnPause = [&] { drawnBeforeKey = true; };
  // With no key queued the read itself ends the run, so row 5, which the panel would cover, must
  // still hold the earlier text.
  EXPECT_EQ(ExitCodeOf(ShowFarewell), kScriptExhausted);
  EXPECT_EQ(RowTextTrimmed(5), "the game's last words");
  EXPECT_FALSE(drawnBeforeKey);
}

}  // namespace
