// The terminal host's choices made from the environment.
#include "platform/console/terminal.h"

#include <gtest/gtest.h>
#include <term.h>

#include <string>

#include "platform/console/terminfo.h"

#include "tests/test_support.h"

namespace {

TEST(TerminalTest, TheFirstLocaleVariableSetTellsWhetherTheTerminalTakesUtf8) {
  struct Case {
    const char* LcAll;
    const char* LcCtype;
    const char* Lang;
    bool Utf8;
  };
  const Case cases[] = {
      {"en_US.UTF-8", nullptr, nullptr, true}, {nullptr, nullptr, "C.utf8", true},
      {"", "de_DE.Utf-8", "C", true},  // an empty variable counts as unset
      {"C", nullptr, "en_US.UTF-8", false},    {nullptr, nullptr, "de_DE.ISO-8859-1", false},
      {nullptr, nullptr, nullptr, false},
  };
  for (const Case& c : cases) {
    ScopedVariable all("LC_ALL", c.LcAll), ctype("LC_CTYPE", c.LcCtype), lang("LANG", c.Lang);
    EXPECT_EQ(LocaleIsUtf8(), c.Utf8)
        << (c.LcAll ? c.LcAll : "-") << " " << (c.LcCtype ? c.LcCtype : "-") << " "
        << (c.Lang ? c.Lang : "-");
  }
}

TEST(TerminalTest, NoColorWithAValueRefusesColours) {
  struct Case {
    const char* Value;
    bool Refused;
  };
  for (Case c :
       {Case{"1", true}, {"0", true}, {"yes please", true}, {"", false}, {nullptr, false}}) {
    ScopedVariable noColour("NO_COLOR", c.Value);
    EXPECT_EQ(ColoursRefused(), c.Refused) << (c.Value ? c.Value : "(unset)");
  }
}

// The look-up of capabilities reads some of them straight from the description: every name
// gives what ncurses' own look-up gives, for terminals of several kinds.
TEST(TerminalTest, CapabilitiesAreReadAsNcursesReadsThem) {
  for (const char* type : {"xterm", "xterm-256color", "linux", "vt100", "screen", "dumb"}) {
    SCOPED_TRACE(type);
    ASSERT_TRUE(LoadTerminfoOf(type, -1));
    for (int i = 0; strnames[i] != nullptr; ++i) {
      const char* expected = tigetstr(strnames[i]);
      // NOLINTNEXTLINE(performance-no-int-to-ptr): ncurses' value for a name that is no string
      if (expected == reinterpret_cast<const char*>(-1)) expected = nullptr;
      const char* found = TerminfoRaw(strnames[i]);
      EXPECT_EQ(std::string(found ? found : "(none)"), std::string(expected ? expected : "(none)"))
          << strnames[i];
    }
    for (int i = 0; numnames[i] != nullptr; ++i)
      EXPECT_EQ(TerminfoNumber(numnames[i]), tigetnum(numnames[i])) << numnames[i];
    for (int i = 0; boolnames[i] != nullptr; ++i)
      EXPECT_EQ(TerminfoFlag(boolnames[i]), tigetflag(boolnames[i]) > 0) << boolnames[i];
    UnloadTerminfo();
  }
}

}  // namespace
