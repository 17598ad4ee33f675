// The launch parameters: typed into their file, read back from its second line.
#include "screens/launch_parameters.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "frame/program_state.h"
#include "tests/console_test_host.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;

// Line one as SetupParameters must write it, CR LF included; the parameters follow as line two.
constexpr char kComment[] = "// Qovana (QOVA) configuration file.\r\n";

using LaunchParametersTest = GameDirTest;

TEST_F(LaunchParametersTest, SetupWritesTheTwoLines) {
  struct Case {
    std::string Typed;
    std::string Line2;
  };
  // Nothing typed still leaves an empty second line, and of 61 characters only the first 60 reach
  // the file.
  for (const Case& c : {Case{"", ""},
                        {"+set deathmatch 1", "+set deathmatch 1"},
                        {std::string(61, 'p'), std::string(60, 'p')}}) {
    StartTestConsole();
    PushText(c.Typed);
    PushKey(13);
    SetupParameters();
    EXPECT_EQ(RowText(21).substr(0, 21), "  Enter parameters : ");
    EXPECT_EQ(ReadFile("game/quake_c.dat"), kComment + c.Line2 + "\r\n");
  }
}

TEST_F(LaunchParametersTest, TheParametersAreReadFromLineTwo) {
  struct Case {
    std::string File;
    std::string Parameters;
  };
  // A missing or empty second line gives no parameters, 70 characters are cut to 60, and a bare LF
  // ends a line as CR LF does.
  for (const Case& c :
       {Case{"only one line\r\n", ""},
        {"", ""},
        {"x\r\n\r\n", ""},
        {"anything\r\n" + std::string(70, 'q') + "\r\nthird\r\n", std::string(60, 'q')},
        {"unix\n-listen 4\n", "-listen 4"}}) {
    WriteFile("game/quake_c.dat", c.File);
    // A stale value, so the cases expecting an empty string fail unless the read overwrites it.
    State.ExtraParameters = "left in memory";
    EXPECT_EQ(ExitCodeOf(ReadLaunchParameters), kReturned);
    EXPECT_EQ(State.ExtraParameters, c.Parameters);
  }
  // Unlike an empty file, which returns normally, a missing one ends with exit code 2.
  fs::remove(root_ / "game/quake_c.dat");
  EXPECT_EQ(ExitCodeOf(ReadLaunchParameters), 2);
}

}  // namespace
