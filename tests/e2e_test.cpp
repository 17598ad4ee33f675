// End-to-end tests: the built program in a real terminal (tmux), in real temporary game
// directories, driven by keys as a user drives it. Rows and columns are counted from 1;
// colours are the terminal's palette numbers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "tests/e2e_game_dir.h"
#include "tests/tmux_session.h"

namespace {

namespace fs = std::filesystem;

// Terminal palette numbers of the PC colours the program uses.
constexpr int kBlack = 0;
constexpr int kRed = 1;
constexpr int kLightGrey = 7;
constexpr int kWhite = 15;

const std::string kLine = "\u2500";  // the PC line character 196, as the terminal shows it

// A row holding a line of `length` line characters from `column` on. Built by appending: GCC 12
// reports a false -Wrestrict at -O3 in `" " + std::string` as it inlines the insert.
std::string LineRow(int column, int length) {
  std::string row(static_cast<std::size_t>(column - 1), ' ');
  for (int i = 0; i < length; ++i) row += kLine;
  return row;
}

// A row of ASCII texts, each starting at its column.
std::string Placed(std::initializer_list<std::pair<int, std::string_view>> pieces) {
  std::string row;
  for (const auto& [column, text] : pieces) {
    row.resize(static_cast<std::size_t>(column - 1), ' ');
    row += text;
  }
  return row;
}

const std::string kMenuRow23 = Placed({{2, "Help"},
                                       {10, "Create"},
                                       {20, "QOVA"},
                                       {30, "Override"},
                                       {44, "Delete"},
                                       {54, "Rename"},
                                       {63, "DOS Shell"},
                                       {75, "About"}});
const std::string kMenuRow24 = Placed(
    {{11, "Info"}, {20, "Setup"}, {29, "Compilation"}, {44, "Patch"}, {54, "Patch"}, {75, "QOVA"}});

// The list of the standard game (E2eGameDir::MakeStandardGame), rows 12 to 19.
const std::vector<std::string> kStandardList = {" NAME: \"CTF\" :Capture the flag",
                                                " --EMPTY--",
                                                " --EMPTY--",
                                                " NAME: \"Rocket\" :",
                                                " --EMPTY--",
                                                " --EMPTY--",
                                                " --EMPTY--",
                                                " --EMPTY--"};

LaunchOptions ShellAfterwards() {
  LaunchOptions options;
  options.ShellAfterwards = true;
  return options;
}

LaunchOptions WithArguments(std::string arguments) {
  LaunchOptions options;
  options.Arguments = std::move(arguments);
  return options;
}

LaunchOptions WithShell(std::string shell) {
  LaunchOptions options;
  options.Shell = std::move(shell);
  return options;
}

bool IsListRow(const std::string& row) {
  return row.starts_with(" NAME: \"") || row == " --EMPTY--";
}

bool IsBright(const TerminalCell& cell) {
  return cell.ShownForeground() == kWhite || (cell.ShownForeground() == kLightGrey && cell.Bold);
}

class E2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  }

  // Starts the program in the pane.
  void Launch(const LaunchOptions& options = {}, int columns = 80, int rows = 25) {
    ASSERT_TRUE(tmux_.Start(dir_.LaunchCommand(options), columns, rows));
  }

  // The main screen is complete: the header, the status lines, eight list rows, the menu.
  bool IsMainScreen() const {
    std::vector<std::string> lines = tmux_.Lines();
    if (lines.size() < 25 || lines[0].find("Qovana v3.0 (QOVA)") == std::string::npos ||
        lines[8] != " The following patches were found ..." || lines[22] != kMenuRow23)
      return false;
    for (int row = 12; row <= 19; ++row)
      if (!IsListRow(lines[static_cast<std::size_t>(row - 1)])) return false;
    return true;
  }

  ::testing::AssertionResult WaitForMainScreen() const {
    return tmux_.WaitUntil([this] { return IsMainScreen(); }, "the main screen");
  }

  // The main screen, after a command that clears it first: the old screen must go before
  // the new one counts.
  ::testing::AssertionResult WaitForRebuiltMainScreen() const {
    ::testing::AssertionResult cleared =
        tmux_.WaitUntil([this] { return tmux_.Row(12).empty(); }, "the screen to be cleared");
    if (!cleared) return cleared;
    return WaitForMainScreen();
  }

  // The list rows (12 to 19) shown black on light grey, judged by their second cell.
  std::vector<int> HighlightedRows() const {
    ColouredScreen screen = tmux_.Colours();
    std::vector<int> rows;
    for (int row = 12; row <= 19; ++row)
      if (screen.At(2, row).ShownBackground() == kLightGrey) rows.push_back(row);
    return rows;
  }

  ::testing::AssertionResult WaitForHighlight(int row) const {
    return tmux_.WaitUntil([&] { return HighlightedRows() == std::vector<int>{row}; },
                           "the highlight on row " + std::to_string(row) + " alone");
  }

  // Whether some row of the screen reads exactly this.
  bool ShowsLine(const std::string& text) const {
    for (const std::string& line : tmux_.Lines())
      if (line == text) return true;
    return false;
  }

  // Whether some row of the screen begins with this (the rest may be older text).
  bool StartsALine(const std::string& text) const {
    for (const std::string& line : tmux_.Lines())
      if (line.starts_with(text)) return true;
    return false;
  }

  int Instances() const { return tmux_.ProcessesRunning(QOVA_BINARY); }

  E2eGameDir dir_;
  TmuxSession tmux_;
};

TEST_F(E2eTest, TheFirstScreenAsTheUserSeesIt) {
  dir_.MakeStandardGame();
  Launch();
  ASSERT_TRUE(WaitForMainScreen());
  ASSERT_TRUE(tmux_.WaitUntil(
      [this] {
        return tmux_.Cursor() == CursorPosition{1, 13};
      },
      "the cursor below the highlight"));

  std::vector<std::string> lines = tmux_.Lines();
  EXPECT_EQ(lines[0].find("Qovana v3.0 (QOVA)"), 29u) << lines[0];
  EXPECT_EQ(lines[3], "");
  EXPECT_EQ(lines[4], LineRow(3, 76));  // the sweep's line, columns 3 to 78
  EXPECT_EQ(lines[5], "");
  EXPECT_EQ(lines[6], " Searching for Quake C patches ...");
  EXPECT_EQ(lines[7], "");
  EXPECT_EQ(lines[8], " The following patches were found ...");
  EXPECT_EQ(lines[9], " (NOTE: If no description was found, only directory name is shown.)");
  EXPECT_EQ(lines[10], "");
  for (int row = 12; row <= 19; ++row)
    EXPECT_EQ(lines[static_cast<std::size_t>(row - 1)],
              kStandardList[static_cast<std::size_t>(row - 12)])
        << "row " << row;
  EXPECT_EQ(lines[19], "");
  EXPECT_EQ(lines[20], "");
  EXPECT_EQ(lines[21], LineRow(2, 78));
  EXPECT_EQ(lines[22], kMenuRow23);
  EXPECT_EQ(lines[23], kMenuRow24);
  EXPECT_EQ(lines[24], "");

  ColouredScreen screen = tmux_.Colours();
  // Hotkey letters bright white, the rest of the menu light grey.
  struct Hotkey {
    int Column, Row;
    const char* Letter;
  };
  for (Hotkey key : {Hotkey{2, 23, "H"},
                     {11, 24, "I"},
                     {20, 23, "Q"},
                     {30, 23, "O"},
                     {44, 23, "D"},
                     {54, 23, "R"},
                     {67, 23, "S"},
                     {75, 23, "A"}}) {
    const TerminalCell& cell = screen.At(key.Column, key.Row);
    EXPECT_EQ(cell.Text, key.Letter) << key.Column << "," << key.Row;
    EXPECT_TRUE(IsBright(cell)) << key.Letter << ": foreground " << cell.ShownForeground()
                                << (cell.Bold ? " bold" : "");
  }
  for (auto [column, row] : {std::pair{3, 23}, {12, 24}, {63, 23}, {76, 23}}) {
    const TerminalCell& cell = screen.At(column, row);
    EXPECT_EQ(cell.ShownForeground(), kLightGrey) << column << "," << row;
    EXPECT_FALSE(cell.Bold) << column << "," << row;
  }

  // Slot 1 black on light grey over its text only; the other rows light grey on black. (A
  // blank shows no foreground, so only the characters' foreground counts.)
  const int highlightLength = static_cast<int>(kStandardList[0].size());
  for (int column = 1; column <= highlightLength; ++column) {
    const TerminalCell& cell = screen.At(column, 12);
    if (cell.Text != " ") {
      EXPECT_EQ(cell.ShownForeground(), kBlack) << "column " << column;
    }
    EXPECT_EQ(cell.ShownBackground(), kLightGrey) << "column " << column;
  }
  EXPECT_NE(screen.At(highlightLength + 1, 12).ShownBackground(), kLightGrey);
  for (int row = 13; row <= 19; ++row) {
    EXPECT_EQ(screen.At(2, row).ShownForeground(), kLightGrey) << "row " << row;
    EXPECT_EQ(screen.At(2, row).ShownBackground(), kBlack) << "row " << row;
  }
  EXPECT_EQ(screen.At(3, 5).ShownForeground(), kLightGrey);
  EXPECT_FALSE(dir_.Exists("game/temp.txt"));
  EXPECT_FALSE(tmux_.AlternateScreenOn());
}

TEST_F(E2eTest, CtrlCEndsWith255AndLeavesTheTerminalUsable) {
  dir_.MakeStandardGame();
  Launch(ShellAfterwards());
  ASSERT_TRUE(WaitForMainScreen());
  tmux_.SendKeys({"C-c"});
  ASSERT_TRUE(tmux_.WaitForText("exit=255"));
  EXPECT_TRUE(tmux_.Row(13).starts_with("^C")) << tmux_.Dump();  // at the cursor
  EXPECT_EQ(tmux_.Row(14), "exit=255");
  EXPECT_TRUE(tmux_.WaitForRow(15, "terminal: icanon echo"));  // stty runs after the exit line

  // The shell afterwards reads a typed line and shows it as typed.
  ASSERT_TRUE(tmux_.WaitForText("sh$ "));
  tmux_.SendText("echo ok-$((40+2))");
  tmux_.SendKeys({"Enter"});
  EXPECT_TRUE(tmux_.WaitUntil([this] { return StartsALine("ok-42"); }, "the shell's answer"));
  EXPECT_TRUE(tmux_.WaitForText("sh$ echo ok-$((40+2))"));
}

TEST_F(E2eTest, EscapeSaysThankYouAndLeavesTheLastScreen) {
  dir_.MakeStandardGame();
  Launch(ShellAfterwards());
  ASSERT_TRUE(WaitForMainScreen());
  tmux_.SendKeys({"Escape"});
  ASSERT_TRUE(tmux_.WaitForText("exit=1"));
  ASSERT_TRUE(tmux_.WaitForText("sh$ "));
  std::vector<std::string> lines = tmux_.Lines();
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], " Thank you for using QOVA ...");
  EXPECT_EQ(lines[2], "exit=1");  // the shell goes on below the program's last screen
  EXPECT_EQ(lines[3], "terminal: icanon echo");
  EXPECT_EQ(lines[4], "sh$");
  for (std::size_t row = 5; row < lines.size(); ++row)
    EXPECT_EQ(lines[row], "") << "row " << row + 1;
  EXPECT_FALSE(tmux_.AlternateScreenOn());
}

// A temp.txt of the user's own in the game directory (notes, in either case) survives a start
// and a rescan untouched, and the main screen lists the patches as always.
TEST_F(E2eTest, TheUsersOwnTempTxtSurvivesAStart) {
  for (const char* name : {"temp.txt", "TEMP.TXT"}) {
    SCOPED_TRACE(name);
    E2eGameDir dir;
    dir.MakeStandardGame();
    const std::string notes = "my notes: buy the mission pack\r\n";
    dir.WriteFile(fs::path("game") / name, notes);
    std::string before = dir.Snapshot("game");
    TmuxSession tmux;
    ASSERT_TRUE(tmux.Start(dir.LaunchCommand()));
    ASSERT_TRUE(tmux.WaitUntil([&] { return tmux.Row(12) == kStandardList[0]; }, "the list"));
    for (int row = 12; row <= 19; ++row)
      EXPECT_EQ(tmux.Row(row), kStandardList[static_cast<std::size_t>(row - 12)]);
    tmux.SendKeys({"o"});  // Override: the main screen is built again
    ASSERT_TRUE(tmux.WaitUntil([&] { return tmux.Row(12) == kStandardList[0]; }, "the rescan"));
    tmux.SendKeys({"Escape"});
    EXPECT_TRUE(tmux.WaitForExit(1));
    EXPECT_EQ(dir.ReadFile(fs::path("game") / name), notes);
    EXPECT_EQ(dir.Snapshot("game"), before);
  }
}

// The numbered stops at start-up: each shows its message and ends with exit code 1.
TEST_F(E2eTest, ErrorStopsAtStartUp) {
  struct Case {
    const char* Name;
    void (*Prepare)(const E2eGameDir&);
    int Row;
    std::string Message;
  };
  const Case cases[] = {
      {"no QUAKE.EXE",
       [](const E2eGameDir& dir) {
         dir.WriteFile("game/ID1/PAK1.PAK", EmptyPak());
         dir.AddCompiledPatch("game/CTF");
       },
       7, "   ERROR(1)!, Quake Registered not found in this directory"},
      {"no ID1/PAK1.PAK",
       [](const E2eGameDir& dir) {
         dir.MakeGame();
         fs::remove(dir.Path("game/ID1/PAK1.PAK"));
         dir.AddCompiledPatch("game/CTF");
       },
       7, "   ERROR(1)!, Quake Registered not found in this directory"},
      {"only ID1", [](const E2eGameDir& dir) { dir.MakeGame(); }, 9,
       "  ERROR(2)! No Quake C patches found."},
      {"only non-patches",
       [](const E2eGameDir& dir) {
         dir.MakeGame();
         dir.WriteFile("game/Maps/e1m1.bsp", "map");
         dir.MakeDir("game/Empty");
       },
       9, "  ERROR(2)! No Quake C patches found."},
      {"sources without defs.qc",
       [](const E2eGameDir& dir) {
         dir.MakeGame();
         dir.AddCompiledPatch("game/CTF");
         dir.AddSourcePatch("game/Broken");
         fs::remove(dir.Path("game/Broken/DEFS.QC"));
       },
       12, " ERROR(4)!, defs.qc not found."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    E2eGameDir dir;
    c.Prepare(dir);
    TmuxSession tmux;
    ASSERT_TRUE(tmux.Start(dir.LaunchCommand()));
    EXPECT_TRUE(tmux.WaitForExit(1));
    EXPECT_EQ(tmux.Row(c.Row), c.Message) << tmux.Dump();
  }
}

TEST_F(E2eTest, TheOverrideSwitchStartsPastIncompleteSources) {
  dir_.MakeGame();
  dir_.AddCompiledPatch("game/CTF", "Capture the flag");
  dir_.AddSourcePatch("game/Broken");
  fs::remove(dir_.Path("game/Broken/DEFS.QC"));
  Launch(WithArguments("/o"));
  ASSERT_TRUE(WaitForMainScreen());
  EXPECT_EQ(tmux_.Row(12), " --EMPTY--");  // sources are not looked at, and hold no PROGS.DAT
  EXPECT_EQ(tmux_.Row(13), " NAME: \"CTF\" :Capture the flag");
  tmux_.SendKeys({"Escape"});
  EXPECT_TRUE(tmux_.WaitForExit(1));
}

TEST_F(E2eTest, MovesHelpAboutAndOverride) {
  dir_.MakeStandardGame();
  Launch();
  ASSERT_TRUE(WaitForMainScreen());
  ASSERT_TRUE(WaitForHighlight(12));

  struct Move {
    const char* Key;
    int Row;
  };
  for (Move move : {Move{"Down", 13},
                    {"Down", 14},
                    {"Up", 13},
                    {"Up", 12},
                    {"Up", 19},
                    {"Down", 12},
                    {"P", 13},
                    {"H", 12}}) {
    SCOPED_TRACE(move.Key);
    tmux_.SendKeys({move.Key});
    ASSERT_TRUE(WaitForHighlight(move.Row));
    EXPECT_TRUE(tmux_.WaitUntil(
        [&] {
          return tmux_.Cursor() == CursorPosition{1, move.Row + 1};
        },
        "the cursor"));
  }
  EXPECT_EQ(tmux_.Row(12), kStandardList[0]);  // rows are redrawn with their own text
  EXPECT_EQ(tmux_.Row(19), kStandardList[7]);

  tmux_.SendKeys({"h"});
  ASSERT_TRUE(tmux_.WaitForRow(20, " Press any key to return to QOVA ..."));
  EXPECT_EQ(tmux_.Row(9), " \u25a0  HELP .......... This screen.");
  EXPECT_EQ(tmux_.Row(23), kMenuRow23);
  tmux_.SendKeys({"Space"});
  ASSERT_TRUE(WaitForMainScreen());
  EXPECT_EQ(HighlightedRows(), std::vector<int>{12});

  tmux_.SendKeys({"a"});
  ASSERT_TRUE(tmux_.WaitForRow(9, " The QOVA project started on the 14/9/96 :"));
  EXPECT_EQ(tmux_.Row(21), " QOVA v3.0 was compiled at 8:14:22, 26/9/96");
  tmux_.SendKeys({"Escape"});  // any key returns, Escape too
  ASSERT_TRUE(WaitForMainScreen());
  ASSERT_TRUE(WaitForHighlight(12));

  // Override rebuilds the screen, and the highlight is back on slot 1.
  tmux_.SendKeys({"Down"});
  ASSERT_TRUE(WaitForHighlight(13));
  tmux_.SendKeys({"o"});
  ASSERT_TRUE(WaitForRebuiltMainScreen());
  EXPECT_TRUE(WaitForHighlight(12));
  EXPECT_EQ(tmux_.Row(15), kStandardList[3]);
  EXPECT_EQ(tmux_.ExitStatus(), std::nullopt);
}

TEST_F(E2eTest, InfoWritesTheDescriptionAndAFreshInstanceShowsIt) {
  dir_.MakeStandardGame();
  Launch();
  ASSERT_TRUE(WaitForMainScreen());
  tmux_.SendKeys({"i"});
  ASSERT_TRUE(tmux_.WaitForRow(21, "  Enter description :"));
  EXPECT_TRUE(tmux_.WaitUntil(
      [this] {
        return tmux_.Cursor() == CursorPosition{23, 21};
      },
      "the cursor after the prompt"));
  tmux_.SendText("Flags and more");
  ASSERT_TRUE(tmux_.WaitForRow(21, "  Enter description : Flags and more"));
  tmux_.SendKeys({"Enter"});

  ASSERT_TRUE(tmux_.WaitUntil(
      [this] { return IsMainScreen() && tmux_.Row(12) == " NAME: \"CTF\" :Flags and more"; },
      "the fresh instance's list"));
  EXPECT_EQ(dir_.ReadFile("game/CTF/QUAKE_C.INF"), "Flags and more\r\n");
  EXPECT_EQ(Instances(), 2);  // the first one waits for the fresh one

  tmux_.SendKeys({"Escape"});
  EXPECT_TRUE(tmux_.WaitForExit(0));
  EXPECT_EQ(tmux_.Row(2), " Thank you for using QOVA ...");  // the waiting one wrote nothing
}

// Descriptions an editor wrote in UTF-8 show as written, the program's own code page 437 ones
// as before; a description typed with PC characters comes back the same.
TEST_F(E2eTest, DescriptionsInUtf8OrCodePage437AndATypedOneComeBack) {
  dir_.MakeGame();
  dir_.AddCompiledPatch("game/ACCENT", "caf\u00E9 cr\u00E8me, Zo\u00EB");
  dir_.AddCompiledPatch("game/BOX", "\u2550\u2561 box \u2500\u2524");
  dir_.AddCompiledPatch("game/LACKING", "5 \u20AC or \u4E2D, \U0001F600!");
  dir_.AddCompiledPatch("game/INVALID", "caf\xC3\xA9 x\xC3");  // a cut sequence at the end
  dir_.AddCompiledPatch("game/OLDPC", "caf\x82 cr\x8Ame \xCD\xB5");
  Launch();
  ASSERT_TRUE(WaitForMainScreen());
  for (const char* row :
       {" NAME: \"ACCENT\" :caf\u00E9 cr\u00E8me, Zo\u00EB",
        " NAME: \"BOX\" :\u2550\u2561 box \u2500\u2524", " NAME: \"LACKING\" :5 ? or ?, ?!",
        " NAME: \"INVALID\" :caf\u251C\u2310 x\u251C",
        " NAME: \"OLDPC\" :caf\u00E9 cr\u00E8me \u2550\u2561"})
    EXPECT_TRUE(ShowsLine(row)) << row << "\n" << tmux_.Dump();

  tmux_.SendKeys({"i"});  // on ACCENT, slot 1
  ASSERT_TRUE(tmux_.WaitForRow(21, "  Enter description :"));
  tmux_.SendText("Zo\u00EB \u2500 d\u00E9j\u00E0 vu \u2550\u2561");
  ASSERT_TRUE(
      tmux_.WaitForRow(21, "  Enter description : Zo\u00EB \u2500 d\u00E9j\u00E0 vu \u2550\u2561"));
  tmux_.SendKeys({"Enter"});
  ASSERT_TRUE(tmux_.WaitUntil(
      [this] {
        return IsMainScreen() &&
               tmux_.Row(12) == " NAME: \"ACCENT\" :Zo\u00EB \u2500 d\u00E9j\u00E0 vu \u2550\u2561";
      },
      "the typed description in the fresh instance's list"));
  EXPECT_EQ(dir_.ReadFile("game/ACCENT/QUAKE_C.INF"), "Zo\x89 \xC4 d\x82j\x85 vu \xCD\xB5\r\n");
  tmux_.SendKeys({"Escape"});
  EXPECT_TRUE(tmux_.WaitForExit(0));
}

TEST_F(E2eTest, ADeclinedDeleteRunsASecondInstanceAndComesBack) {
  dir_.MakeStandardGame();
  Launch();
  ASSERT_TRUE(WaitForMainScreen());
  tmux_.SendKeys({"d"});
  ASSERT_TRUE(tmux_.WaitForRow(21, "  Are you sure [Y/N]?"));
  tmux_.SendKeys({"n"});
  ASSERT_TRUE(tmux_.WaitUntil(
      [this] { return IsMainScreen() && tmux_.Row(21).empty() && Instances() == 2; },
      "a second instance's main screen"));
  EXPECT_TRUE(dir_.Exists("game/CTF/PROGS.DAT"));

  tmux_.SendKeys({"Escape"});  // leaves the second instance; the first rebuilds its screen
  ASSERT_TRUE(tmux_.WaitUntil([this] { return Instances() == 1; }, "the second instance's end"));
  ASSERT_TRUE(WaitForMainScreen());
  EXPECT_EQ(tmux_.Row(12), kStandardList[0]);
  EXPECT_EQ(tmux_.ExitStatus(), std::nullopt);

  tmux_.SendKeys({"Escape"});
  EXPECT_TRUE(tmux_.WaitForExit(1));
}

TEST_F(E2eTest, RenameKeepsTheDescriptionAndDeleteRemovesThePatch) {
  dir_.MakeStandardGame();
  Launch();
  ASSERT_TRUE(WaitForMainScreen());

  tmux_.SendKeys({"r"});
  ASSERT_TRUE(tmux_.WaitForRow(21, "  New Name :"));
  tmux_.SendText("Xflag");
  tmux_.SendKeys({"Enter"});
  // Listed in name order, the renamed patch moves behind Rocket.
  ASSERT_TRUE(tmux_.WaitUntil(
      [this] { return IsMainScreen() && tmux_.Row(15) == " NAME: \"Xflag\" :Capture the flag"; },
      "the renamed patch in the rebuilt list"));
  EXPECT_EQ(tmux_.Row(12), " --EMPTY--");
  EXPECT_EQ(tmux_.Row(14), " NAME: \"Rocket\" :");
  EXPECT_TRUE(WaitForHighlight(12));
  EXPECT_FALSE(dir_.Exists("game/CTF"));
  EXPECT_EQ(dir_.ReadFile("game/Xflag/QUAKE_C.INF"), "Capture the flag\r\n");

  tmux_.SendKeys({"Down"});
  ASSERT_TRUE(WaitForHighlight(13));
  tmux_.SendKeys({"Down"});
  ASSERT_TRUE(WaitForHighlight(14));
  tmux_.SendKeys({"d"});
  ASSERT_TRUE(tmux_.WaitForRow(21, "  Are you sure [Y/N]?"));
  tmux_.SendKeys({"y"});
  ASSERT_TRUE(tmux_.WaitUntil(
      [this] { return IsMainScreen() && tmux_.Row(14) == " NAME: \"Xflag\" :Capture the flag"; },
      "the list without Rocket"));
  EXPECT_EQ(tmux_.Row(15), " --EMPTY--");
  EXPECT_FALSE(dir_.Exists("game/Rocket"));
  EXPECT_TRUE(dir_.Exists("game/Xflag/PROGS.DAT"));
  EXPECT_EQ(Instances(), 1);

  tmux_.SendKeys({"Escape"});
  EXPECT_TRUE(tmux_.WaitForExit(1));
}

// A name Rename refuses itself is refused with the reason on the prompt's row, the line
// below it kept; a key brings back the rebuilt list with nothing renamed.
TEST_F(E2eTest, RenameRefusalsSayWhy) {
  dir_.MakeStandardGame();
  Launch();
  ASSERT_TRUE(WaitForMainScreen());
  const std::string separator = tmux_.Row(22);
  for (auto [typed, reason] : {std::pair{"NINECHARS", "the name is longer than 8 characters"},
                               {"a/b", "the name holds a path separator"},
                               {"id1", "id1 is a name the program itself uses"}}) {
    tmux_.SendKeys({"r"});
    ASSERT_TRUE(tmux_.WaitForRow(21, "  New Name :"));
    tmux_.SendText(typed);
    tmux_.SendKeys({"Enter"});
    ASSERT_TRUE(tmux_.WaitForRow(21, std::string("  Not renamed: ") + reason + ". Press any key."));
    EXPECT_EQ(tmux_.Row(22), separator) << typed;
    tmux_.SendKeys({"Space"});
    ASSERT_TRUE(WaitForRebuiltMainScreen());
    EXPECT_EQ(tmux_.Row(12), kStandardList[0]) << typed;
  }
  EXPECT_TRUE(dir_.Exists("game/CTF/PROGS.DAT"));
  tmux_.SendKeys({"Escape"});
  EXPECT_TRUE(tmux_.WaitForExit(1));
}

class E2eShellTest : public E2eTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(E2eShellTest, TheShellHandsItsDirectoryToAFreshInstance) {
  if (!fs::exists(GetParam())) GTEST_SKIP() << GetParam() << " is not installed";
  dir_.MakeStandardGame();
  dir_.MakeGame("other");
  dir_.AddCompiledPatch("other/DMATCH", "Deathmatch only");
  Launch(WithShell(GetParam()));
  ASSERT_TRUE(WaitForMainScreen());

  tmux_.SendKeys({"s"});
  ASSERT_TRUE(tmux_.WaitForRow(8, " Type 'EXIT' to return to QOVA ..."));
  EXPECT_TRUE(tmux_.Row(1).find("Qovana v3.0 (QOVA)") != std::string::npos);
  ASSERT_TRUE(tmux_.WaitUntil([this] { return !tmux_.Row(9).empty(); }, "the shell's prompt"));
  tmux_.SendText("echo hello-from-shell");
  tmux_.SendKeys({"Enter"});
  ASSERT_TRUE(
      tmux_.WaitUntil([this] { return ShowsLine("hello-from-shell"); }, "the shell's output"));
  tmux_.SendText("cd ../other");
  tmux_.SendKeys({"Enter"});
  tmux_.SendText("EXIT");
  tmux_.SendKeys({"Enter"});

  ASSERT_TRUE(tmux_.WaitUntil(
      [this] { return IsMainScreen() && tmux_.Row(12) == " NAME: \"DMATCH\" :Deathmatch only"; },
      "the fresh instance in the other game directory"));
  EXPECT_EQ(Instances(), 2);
  tmux_.SendKeys({"Escape"});
  EXPECT_TRUE(tmux_.WaitForExit(0));
}

INSTANTIATE_TEST_SUITE_P(Shells, E2eShellTest, ::testing::Values("/bin/bash", "/bin/sh"),
                         [](const auto& testInfo) {
                           return fs::path(testInfo.param).filename().string();
                         });

TEST_F(E2eTest, SetupThenLaunchThenFarewell) {
  dir_.MakeStandardGame();
  Launch();
  ASSERT_TRUE(WaitForMainScreen());
  tmux_.SendKeys({"q"});
  ASSERT_TRUE(tmux_.WaitForRow(21, "  Enter parameters :"));
  tmux_.SendText("+set demo 1");
  tmux_.SendKeys({"Enter"});
  const std::string expected = "// Qovana (QOVA) configuration file.\r\n+set demo 1\r\n";
  ASSERT_TRUE(tmux_.WaitUntil([&] { return dir_.ReadFile("game/quake_c.dat") == expected; },
                              "quake_c.dat"));
  EXPECT_TRUE(tmux_.WaitForRow(21, ""));  // the prompt row is blanked, the list stays
  EXPECT_EQ(HighlightedRows(), std::vector<int>{12});
  EXPECT_TRUE(tmux_.WaitUntil(
      [this] {
        return tmux_.Cursor() == CursorPosition{1, 12};
      },
      "the cursor back on row 12"));

  tmux_.SendKeys({"Enter"});
  ASSERT_TRUE(tmux_.WaitForText("GAME ARGS: -game CTF +set demo 1"));
  EXPECT_EQ(tmux_.Row(2), " Now executing Quake with CTF patch ...");
  EXPECT_EQ(dir_.GameLog(), dir_.Path("game").string() + " -game CTF +set demo 1\n");
  EXPECT_EQ(tmux_.ExitStatus(), std::nullopt);  // the game's output stays until a key

  tmux_.SendKeys({"Space"});
  EXPECT_TRUE(tmux_.WaitForExit(1));
  EXPECT_EQ(tmux_.Row(3).find("Exactly why did you quit from THE best game"), 6u) << tmux_.Dump();
  EXPECT_EQ(tmux_.Row(6).find("Go on, i dare you!"), 29u) << tmux_.Dump();
  EXPECT_EQ(tmux_.Cursor(), (CursorPosition{1, 24}));  // where the shell's prompt will go
  ColouredScreen screen = tmux_.Colours();
  constexpr int kYellow = 11;
  EXPECT_EQ(screen.At(7, 1).Text, "Q");
  EXPECT_EQ(screen.At(7, 1).ShownForeground(), kWhite);
  EXPECT_EQ(screen.At(14, 1).ShownForeground(), kYellow);  // the author credit
  EXPECT_EQ(screen.At(75, 1).Text, "v");
  EXPECT_EQ(screen.At(75, 1).ShownForeground(), kWhite);
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      bool inPanel = row <= 23 && column <= 79;
      EXPECT_EQ(screen.At(column, row).ShownBackground() == kRed, inPanel)
          << "column " << column << ", row " << row;
    }
  }
}

TEST_F(E2eTest, LaunchWithoutParametersFileEndsWithErrorNumber2) {
  dir_.MakeStandardGame();
  Launch();
  ASSERT_TRUE(WaitForMainScreen());
  tmux_.SendKeys({"Down", "Down", "Down"});
  ASSERT_TRUE(WaitForHighlight(15));
  tmux_.SendKeys({"Enter"});
  EXPECT_TRUE(tmux_.WaitForExit(2));
  EXPECT_EQ(dir_.GameLog(), "");
}

// A parameters line an editor wrote in UTF-8 reaches the game as the code page 437 bytes a
// typed one would be; a code page 437 line, or one that is not UTF-8, as its bytes.
TEST_F(E2eTest, ParametersInUtf8ReachTheGameAsCodePage437) {
  struct Case {
    const char* Title;
    std::string Line;
    std::string Arrived;
  };
  for (const Case& c :
       {Case{"UTF-8", "+set name Zo\u00EB \u2500 \u20AC", "+set name Zo\x89 \xC4 ?"},
        {"code page 437", "+set name Zo\x89 \xC4", "+set name Zo\x89 \xC4"},
        {"not UTF-8", "+set name Zo\xC3\xAB \xE2\x82", "+set name Zo\xC3\xAB \xE2\x82"}}) {
    E2eGameDir dir;
    dir.MakeStandardGame();
    dir.WriteParameters("game", c.Line);
    TmuxSession tmux;
    ASSERT_TRUE(tmux.Start(dir.LaunchCommand()));
    ASSERT_TRUE(tmux.WaitForRow(12, kStandardList[0])) << c.Title;
    tmux.SendKeys({"Enter"});
    ASSERT_TRUE(tmux.WaitUntil([&] { return !dir.GameLog().empty(); }, "the game's log"))
        << c.Title;
    EXPECT_EQ(dir.GameLog(), dir.Path("game").string() + " -game CTF " + c.Arrived + "\n")
        << c.Title;
    tmux.SendKeys({"Space"});
    EXPECT_TRUE(tmux.WaitForExit(1)) << c.Title;
  }
}

TEST_F(E2eTest, CompilesSourcesWithFteqccThenLaunchesTheResult) {
  if (!fs::exists("/usr/bin/fteqcc")) GTEST_SKIP() << "fteqcc is not installed";
  dir_.MakeGame();
  dir_.AddSourcePatch("game/ARENA");
  dir_.WriteScript("game/QCCDOS.EXE", "exec /usr/bin/fteqcc \"$@\"\n");
  dir_.WriteFile("game/CWSDPMI.EXE");
  dir_.WriteParameters("game", "");
  Launch();
  ASSERT_TRUE(WaitForMainScreen());
  EXPECT_EQ(tmux_.Row(12), " NAME: \"ARENA\" :");

  tmux_.SendKeys({"Enter"});
  ASSERT_TRUE(tmux_.WaitForRow(8, " QOVA will now compile all QC files in ARENA to a working"));
  EXPECT_EQ(tmux_.Row(10), " PROGS.DAT patch file.");
  EXPECT_EQ(tmux_.Row(12), std::string(14, ' ') + "Press any key to continue.");
  tmux_.SendKeys({"Space"});
  EXPECT_TRUE(tmux_.WaitForExit(1));
  EXPECT_EQ(tmux_.Row(3), " QC files successfully compiled.") << tmux_.Dump();

  // The patch now holds the compiled progs (version 6) and no sources or working directory.
  std::vector<std::string> left;
  std::string progs;
  for (const auto& entry : fs::directory_iterator(dir_.Path("game/ARENA"))) {
    std::string name = entry.path().filename().string();
    left.push_back(name);
    if (name == "progs.dat" || name == "PROGS.DAT") progs = dir_.ReadFile(entry.path());
  }
  EXPECT_EQ(progs.substr(0, 4), std::string("\x06\0\0\0", 4));
  for (const std::string& name : left) {
    EXPECT_FALSE(name.ends_with(".qc") || name.ends_with(".QC")) << name;
    EXPECT_NE(name, "PROGS.SRC");
    EXPECT_NE(name, "qc");
  }

  TmuxSession again;
  ASSERT_TRUE(again.Start(dir_.LaunchCommand()));
  ASSERT_TRUE(again.WaitForRow(12, " NAME: \"ARENA\" :"));
  ASSERT_TRUE(again.WaitForRow(23, kMenuRow23));
  again.SendKeys({"Enter"});
  ASSERT_TRUE(again.WaitForText("GAME ARGS: -game ARENA"));
  again.SendKeys({"Space"});
  EXPECT_TRUE(again.WaitForExit(1));
}

TEST_F(E2eTest, ARealEngineRunsThePatch) {
  const fs::path engine = "/usr/games/darkplaces-server";
  if (!fs::exists(engine)) GTEST_SKIP() << "darkplaces-server is not installed";
  dir_.MakeGame();
  dir_.WriteScript("game/QUAKE.EXE",
                   "exec " + engine.string() + " -basedir \"$(pwd)\" -nohome \"$@\" </dev/null\n");
  dir_.WriteFile("game/DPMOD/PAK0.PAK", EmptyPak());
  dir_.WriteParameters("game", "+path +quit");
  Launch();
  ASSERT_TRUE(WaitForMainScreen());
  EXPECT_EQ(tmux_.Row(12), " NAME: \"DPMOD\" :");
  tmux_.SendKeys({"Enter"});
  ASSERT_TRUE(tmux_.WaitForText("Current search path:"));
  EXPECT_TRUE(tmux_.WaitForText(dir_.Path("game/DPMOD/").string()));
  tmux_.SendKeys({"Space"});
  EXPECT_TRUE(tmux_.WaitForExit(1));
  EXPECT_TRUE(tmux_.WaitForText("Go on, i dare you!"));
}

TEST_F(E2eTest, ATooSmallTerminalGetsANoticeUntilItGrows) {
  dir_.MakeStandardGame();
  const std::string notice = "needs a terminal of at least 80 x 25";
  Launch({}, 60, 20);
  ASSERT_TRUE(tmux_.WaitForText(notice));
  tmux_.Resize(80, 25);
  ASSERT_TRUE(WaitForMainScreen());
  EXPECT_EQ(HighlightedRows(), std::vector<int>{12});

  tmux_.Resize(60, 20);
  ASSERT_TRUE(tmux_.WaitForText(notice));
  EXPECT_EQ(tmux_.JoinedText().find("Qovana v3.0 (QOVA)"), std::string::npos) << tmux_.Dump();
  tmux_.Resize(80, 25);
  ASSERT_TRUE(WaitForMainScreen());
  EXPECT_EQ(tmux_.Row(5), LineRow(3, 76));
  EXPECT_EQ(HighlightedRows(), std::vector<int>{12});
  EXPECT_TRUE(tmux_.WaitUntil(
      [this] {
        return tmux_.Cursor() == CursorPosition{1, 13};
      },
      "the cursor below the highlight"));
}

// Keys typed while the notice hides the screen do nothing: d, y there deletes no patch, and
// the screen comes back as it was; Ctrl-C still ends the program.
TEST_F(E2eTest, KeysAtTheNoticeAreNotActedOn) {
  dir_.MakeStandardGame();
  const std::string notice = "needs a terminal of at least 80 x 25";
  Launch();
  ASSERT_TRUE(WaitForMainScreen());
  tmux_.Resize(79, 24);
  ASSERT_TRUE(tmux_.WaitForText(notice));
  tmux_.SendKeys({"Down", "d", "y", "r", "x", "Enter", "Escape"});
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the keys arrive at the notice
  tmux_.Resize(80, 25);
  ASSERT_TRUE(WaitForMainScreen());
  EXPECT_EQ(HighlightedRows(), std::vector<int>{12});
  EXPECT_TRUE(tmux_.Row(21).empty()) << tmux_.Dump();
  EXPECT_TRUE(dir_.Exists("game/CTF/PROGS.DAT"));
  EXPECT_EQ(tmux_.ExitStatus(), std::nullopt);

  tmux_.Resize(79, 24);
  ASSERT_TRUE(tmux_.WaitForText(notice));
  tmux_.SendKeys({"C-c"});
  EXPECT_TRUE(tmux_.WaitForExit(255));
  EXPECT_TRUE(dir_.Exists("game/CTF/PROGS.DAT"));
}

// Extended keys whose second code equals a command's code run that command.
// Control bytes in a directory name and a description show as their PC glyphs in the patch's
// own row; the rows around it are as always.
TEST_F(E2eTest, ControlBytesInANameShowAsGlyphsInTheirOwnRow) {
  dir_.MakeGame();
  dir_.AddCompiledPatch("game/A\bB\tC\x1b", "x\by\x1bz\x7f\x07w");
  Launch();
  const std::string row = " NAME: \"A\u25D8B\u25CBC\u2190\" :x\u25D8y\u2190z\u2302\u2022w";
  ASSERT_TRUE(tmux_.WaitUntil([&] { return ShowsLine(row); }, "the patch's row"));
  ASSERT_TRUE(WaitForMainScreen());
  std::vector<std::string> lines = tmux_.Lines();
  int patchRows = 0;
  for (int number = 12; number <= 19; ++number) {
    const std::string& line = lines[static_cast<std::size_t>(number - 1)];
    if (line == row) {
      ++patchRows;
    } else {
      EXPECT_EQ(line, " --EMPTY--") << "row " << number;
    }
  }
  EXPECT_EQ(patchRows, 1);
  EXPECT_EQ(lines[8], " The following patches were found ...");
  EXPECT_EQ(lines[10], "");
  EXPECT_EQ(lines[19], "");
  EXPECT_EQ(lines[20], "");
  EXPECT_EQ(lines[21], LineRow(2, 78));
  EXPECT_EQ(lines[22], kMenuRow23);
}

// A paste is text: on the main screen it runs nothing ("dy" neither opens Delete nor answers
// it), in the parameters prompt its printable characters are typed. The game gets a plain
// paste (the mode is off while it runs), and so does the shell after the program.
TEST_F(E2eTest, APasteIsTypedAtAPromptAndRunsNothingOnTheMainScreen) {
  dir_.MakeStandardGame();
  dir_.WriteScript("game/QUAKE.EXE",
                   "IFS= read -r line\nprintf 'GAME READ: %s\\n' \"$line\" | tr '\\033' E\n");
  Launch(ShellAfterwards());
  ASSERT_TRUE(WaitForMainScreen());
  ASSERT_TRUE(WaitForHighlight(12));
  tmux_.Paste("dy");
  tmux_.SendKeys({"Down"});  // keys are taken in order: the paste has been read before it
  ASSERT_TRUE(WaitForHighlight(13));
  EXPECT_TRUE(IsMainScreen()) << tmux_.Dump();
  EXPECT_EQ(tmux_.Row(21), "");
  EXPECT_TRUE(dir_.Exists("game/CTF/PROGS.DAT"));
  tmux_.SendKeys({"Up"});
  ASSERT_TRUE(WaitForHighlight(12));

  tmux_.SendKeys({"q"});
  ASSERT_TRUE(tmux_.WaitForRow(21, "  Enter parameters :"));
  tmux_.Paste("-x\n+y\tz");
  tmux_.SendKeys({"Enter"});
  const std::string expected = "// Qovana (QOVA) configuration file.\r\n-x+yz\r\n";
  ASSERT_TRUE(
      tmux_.WaitUntil([&] { return dir_.ReadFile("game/quake_c.dat") == expected; }, "quake_c.dat"))
      << dir_.ReadFile("game/quake_c.dat");

  tmux_.SendKeys({"Enter"});
  ASSERT_TRUE(tmux_.WaitForText("Now executing Quake with CTF patch ..."));
  tmux_.Paste("in the game");
  tmux_.SendKeys({"Enter"});
  ASSERT_TRUE(tmux_.WaitForText("GAME READ: in the game"));
  tmux_.SendKeys({"Space"});
  ASSERT_TRUE(tmux_.WaitForText("sh$ "));
  tmux_.Paste("echo pasted at the shell");
  tmux_.SendKeys({"Enter"});
  EXPECT_TRUE(tmux_.WaitUntil([this] { return ShowsLine("pasted at the shell"); },
                              "the shell to run the paste"));
}

// The SGR parameters of a capture that choose a colour: 30-38 and 40-48 (with 38's and 48's
// colour numbers), 90-97, 100-107. (39 and 49, the default colours, are tmux's own resets.)
std::vector<std::string> ColourSequences(std::string_view capture) {
  std::vector<std::string> found;
  for (std::size_t at = capture.find("\033["); at != std::string_view::npos;
       at = capture.find("\033[", at + 1)) {
    std::size_t end = capture.find_first_not_of("0123456789;:", at + 2);
    if (end == std::string_view::npos || capture[end] != 'm') continue;
    std::string parameters(capture.substr(at + 2, end - at - 2));
    std::istringstream in(parameters);
    for (std::string number; std::getline(in, number, ';');) {
      int n = number.empty() ? 0 : std::atoi(number.c_str());
      if ((n >= 30 && n <= 38) || (n >= 40 && n <= 48) || (n >= 90 && n <= 97) ||
          (n >= 100 && n <= 107)) {
        found.push_back(parameters);
        break;
      }
    }
  }
  return found;
}

// NO_COLOR with a value draws xterm as a monochrome terminal: no colour at all, the highlight
// and the farewell panel in reverse video, the hotkey letters bold. An empty NO_COLOR keeps
// the colours.
TEST_F(E2eTest, NoColorDrawsWithoutAnyColour) {
  for (const char* value : {"1", ""}) {
    SCOPED_TRACE(std::string("NO_COLOR=") + value);
    bool refused = *value != '\0';
    E2eGameDir dir;
    dir.MakeStandardGame();
    dir.WriteParameters("game", "");
    LaunchOptions options;
    options.Environment = std::string("TERM=xterm NO_COLOR=") + value;
    TmuxSession tmux;
    ASSERT_TRUE(tmux.Start(dir.LaunchCommand(options)));
    ASSERT_TRUE(tmux.WaitForRow(23, kMenuRow23));
    ASSERT_TRUE(tmux.WaitForRow(12, kStandardList[0]));
    ASSERT_TRUE(tmux.WaitUntil([&] { return tmux.Colours().At(2, 12).Reverse == refused; },
                               "the highlight"));
    std::vector<std::string> colours = ColourSequences(tmux.ColouredCapture());
    EXPECT_EQ(colours.empty(), refused) << colours.size() << " colour sequences";
    ColouredScreen screen = tmux.Colours();
    if (refused) {
      EXPECT_TRUE(screen.At(2, 23).Bold);  // H
      EXPECT_FALSE(screen.At(3, 23).Bold);
      EXPECT_FALSE(screen.At(2, 13).Reverse);
    } else {
      EXPECT_EQ(screen.At(2, 12).ShownBackground(), kLightGrey);
      EXPECT_TRUE(IsBright(screen.At(2, 23)));
    }

    tmux.SendKeys({"Enter"});
    ASSERT_TRUE(tmux.WaitForText("GAME ARGS: -game CTF"));
    tmux.SendKeys({"Space"});
    ASSERT_TRUE(tmux.WaitForExit(1));
    colours = ColourSequences(tmux.ColouredCapture());
    EXPECT_EQ(colours.empty(), refused) << colours.size() << " colour sequences";
    screen = tmux.Colours();
    EXPECT_EQ(screen.At(40, 10).Reverse, refused);  // inside the panel
    EXPECT_EQ(screen.At(40, 10).ShownBackground() == kRed, !refused);
  }
}

TEST_F(E2eTest, ExtendedKeysReachTheirCommands) {
  dir_.MakeStandardGame();
  Launch();
  ASSERT_TRUE(WaitForMainScreen());

  tmux_.SendKeys({"F7"});
  ASSERT_TRUE(tmux_.WaitForRow(9, " The QOVA project started on the 14/9/96 :"));
  tmux_.SendKeys({"Space"});
  ASSERT_TRUE(WaitForMainScreen());

  tmux_.SendKeys({"NPage"});
  ASSERT_TRUE(tmux_.WaitForRow(21, "  Enter parameters :"));
  EXPECT_TRUE(tmux_.WaitUntil(
      [this] {
        return tmux_.Cursor() == CursorPosition{22, 21};
      },
      "the cursor after the prompt"));
  tmux_.SendKeys({"Enter"});
  ASSERT_TRUE(tmux_.WaitForRow(21, ""));
  EXPECT_EQ(dir_.ReadFile("game/quake_c.dat"), "// Qovana (QOVA) configuration file.\r\n\r\n");

  tmux_.SendKeys({"DC"});
  EXPECT_TRUE(tmux_.WaitForRow(8, " Type 'EXIT' to return to QOVA ..."));
}

// Alt keys and what a terminal sends besides keys change nothing on the main screen: Alt+H (0
// and 35), Alt+A, Alt+Escape, an X10 click at column 68 (its column byte is "d", Delete's
// letter), an X10 wheel event ("a", About's), an SGR click, a colour answer and a DCS answer.
// The key after them still works.
TEST_F(E2eTest, AltKeysAndTerminalReportsRunNoCommand) {
  dir_.MakeStandardGame();
  Launch();
  ASSERT_TRUE(WaitForMainScreen());
  ASSERT_TRUE(WaitForHighlight(12));
  tmux_.SendKeys({"M-h", "M-a", "M-Escape"});
  tmux_.SendBytes(std::string("\033[M ") + char(32 + 68) + char(32 + 23));
  tmux_.SendBytes("\033[Ma!!");
  tmux_.SendBytes("\033[<0;68;23M\033[<0;68;23m");
  tmux_.SendBytes("\033]11;rgb:0000/0000/0000\033\\\033P1$r0m\033\\");
  tmux_.SendKeys({"Down"});
  ASSERT_TRUE(WaitForHighlight(13));
  EXPECT_TRUE(IsMainScreen()) << tmux_.Dump();
  EXPECT_FALSE(tmux_.ExitStatus());
}

// ESCDELAY as ncurses programs read it: with a second, an arrow whose bytes come 200 ms
// apart is still the arrow.
TEST_F(E2eTest, EscdelayLetsASlowArrowThrough) {
  dir_.MakeStandardGame();
  LaunchOptions options;
  options.Environment = "ESCDELAY=1000";
  Launch(options);
  ASSERT_TRUE(WaitForMainScreen());
  ASSERT_TRUE(WaitForHighlight(12));
  tmux_.SendBytes("\033");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  tmux_.SendBytes("[B");
  EXPECT_TRUE(WaitForHighlight(13));
  EXPECT_FALSE(tmux_.ExitStatus());
}

}  // namespace
