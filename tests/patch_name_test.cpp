// The patch names the install derives from names the main screen cannot list.
#include "catalogue/patch_name.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/dos/dos_path.h"

namespace {

TEST(PatchNameTest, ANameTheScanCannotListIsDerivedAnew) {
  struct Case {
    const char* Name;
    std::set<std::string> Taken;  // the game directory's names, in the case it spells them
    const char* Derived;          // "" when nothing usable is left
  };
  const Case cases[] = {
      {"arcane_dimensions", {}, "arcane_d"},
      {"Arcane Dimensions!", {}, "arcanedi"},
      {"copper_v1_17", {}, "copper"},
      {"jam_mod_v2", {}, "jam_mod"},
      {"honey-1.2.3", {}, "honey"},
      {"quoth-2", {}, "quoth"},
      {"travailv2", {}, "travail"},
      {"dopa_final", {}, "dopa"},
      {"rubicon2_final", {}, "rubicon2"},  // a digit alone is the name's own
      {"dm4jam_v1", {}, "dm4jam"},
      {"v1_80", {}, "v1_80"},  // nothing but a version: kept
      {"--dashes--", {}, "dashes--"},
      {"été", {}, "t"},
      {"!!!", {}, ""},
      // Taken in any case: a digit in place of the last character.
      {"arcane_dimensions", {"ARCANE_D"}, "arcane_1"},
      {"arcane_dimensions", {"arcane_d", "Arcane_1", "arcane_2"}, "arcane_3"},
      {"arcane_dimensions",
       {"arcane_d", "arcane_1", "arcane_2", "arcane_3", "arcane_4", "arcane_5", "arcane_6",
        "arcane_7", "arcane_8", "arcane_9"},
       ""},
      // The program's and the game's own names.
      {"QOVA!", {}, "qov1"},
      {"id1_v2", {}, "id2"},
      {"quake.exe_long_name", {}, "quakeexe"},
  };
  for (const Case& c : cases) {
    auto taken = [&c](std::string_view name) {
      for (const std::string& known : c.Taken)
        if (SameFolded(known, name)) return true;
      return false;
    };
    EXPECT_EQ(DerivePatchName(c.Name, taken), c.Derived) << c.Name;
  }
}

}  // namespace
