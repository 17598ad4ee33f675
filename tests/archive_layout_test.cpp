// The layout rules of an install: entry names, the top directory, the patch's name.
#include "catalogue/archive_layout.h"

#include <gtest/gtest.h>

namespace {

using Type = ArchiveEntryType;

// The accepted rows show how a name is normalised: backslashes become slashes, "." and empty steps
// drop out, a trailing slash goes and letter case stays, so "./ad//pak0.pak" gives "ad/pak0.pak".
// A ".." is refused only as a whole step, even where it would stay inside ("a/.."), while the dots
// within "a..b/c..." are part of names. A drive letter counts only at the front once "." steps are
// gone: ".\C:\x" is refused, "a/c:x" is not.
TEST(ArchiveLayoutTest, EntryNamesBecomePathsInsideTheNewDirectoryOrAreRefused) {
  struct Case {
    const char* Name;
    EntryNameProblem Problem;
    // In a refused row "" is a filler that is not compared. In the "./" row it is the expected
    // result, the new directory itself.
    const char* Path;
  };
  const Case cases[] = {
      {"ad/maps/e1m1.bsp", EntryNameProblem::None, "ad/maps/e1m1.bsp"},
      {"AD\\MAPS\\E1M1.BSP", EntryNameProblem::None, "AD/MAPS/E1M1.BSP"},
      {"./ad//pak0.pak", EntryNameProblem::None, "ad/pak0.pak"},
      {"ad/", EntryNameProblem::None, "ad"},
      {"./", EntryNameProblem::None, ""},
      {"a..b/c...", EntryNameProblem::None, "a..b/c..."},
      {"", EntryNameProblem::Empty, ""},
      {"../x", EntryNameProblem::ParentStep, ""},
      {"a/../../x", EntryNameProblem::ParentStep, ""},
      {"a\\..\\..\\x", EntryNameProblem::ParentStep, ""},
      {"a/..", EntryNameProblem::ParentStep, ""},
      {"/abs", EntryNameProblem::Absolute, ""},
      {"\\abs", EntryNameProblem::Absolute, ""},
      {"C:\\x", EntryNameProblem::DriveLetter, ""},
      {"c:x", EntryNameProblem::DriveLetter, ""},
      {".\\C:\\x", EntryNameProblem::DriveLetter, ""},
      {"a/c:x", EntryNameProblem::None, "a/c:x"},
      {"a\nb", EntryNameProblem::ControlCharacter, ""},
      {"a\x1a", EntryNameProblem::ControlCharacter, ""},
  };
  for (const Case& c : cases) {
    std::string path;
    EXPECT_EQ(EntryPath(c.Name, path), c.Problem) << c.Name;
    // After a refusal the content of path is left open, so callers must look at the returned
    // problem first.
    if (c.Problem == EntryNameProblem::None) {
      EXPECT_EQ(path, c.Path) << c.Name;
    }
  }
}

TEST(ArchiveLayoutTest, TheTopDirectoryOrTheArchiveNamesThePatch) {
  struct Case {
    // In archive order, which Paths below follows index by index.
    std::vector<LayoutEntry> Entries;
    const char* Archive;
    // The name asked for by the user; "" leaves the choice to the top directory or the archive's
    // name.
    const char* As;
    const char* Name;  // "" when refused
    // One path per entry, relative to the patch's directory. "" marks an entry that puts nothing
    // there: the patch's own directory, or anything under __MACOSX.
    std::vector<std::string> Paths;
  };
  // A single top directory names the patch and is cut from the paths, unless it is a game content
  // directory such as maps or Sound, which is kept while the archive gives the name. A derived
  // name is made to fit: "arcane_dimensions" is cut to its first 8 characters, "arcane_d", and
  // "temp.txt" loses its dot. A name asked for is not altered, so "a b" is refused. A top entry
  // "ad" that is a file names nothing.
  const Case cases[] = {
      {{{"ad/", Type::Directory}, {"ad/pak0.pak", Type::File}},
       "x/ad_v1_80.zip",
       "",
       "ad",
       {"", "pak0.pak"}},
      {{{"pak0.pak", Type::File}, {"readme.txt", Type::File}},
       "x/ad_v1_80.zip",
       "",
       "ad_v1_80",
       {"pak0.pak", "readme.txt"}},
      {{{"maps/jam.bsp", Type::File}}, "jam1.tar.gz", "", "jam1", {"maps/jam.bsp"}},
      {{{"MAPS/jam.bsp", Type::File}}, "jam1.7z", "", "jam1", {"MAPS/jam.bsp"}},
      {{{"Sound/x.wav", Type::File}, {"Sound/y.bsp", Type::File}},
       "s.zip",
       "",
       "s",
       {"Sound/x.wav", "Sound/y.bsp"}},
      {{{"ad/pak0.pak", Type::File}}, "a.zip", "mine", "mine", {"pak0.pak"}},
      {{{"__MACOSX/", Type::Directory},
        {"ad/pak0.pak", Type::File},
        {"__MACOSX/ad/._x", Type::File}},
       "mac.zip",
       "",
       "ad",
       {"", "pak0.pak", ""}},
      {{{"ad/pak0.pak", Type::File}, {"readme.txt", Type::File}},
       "loose.zip",
       "",
       "ad",
       {"pak0.pak", "readme.txt"}},
      {{{"ad", Type::File}, {"progs.dat", Type::File}}, "two.zip", "", "two", {"ad", "progs.dat"}},
      {{{"mod/readme.txt", Type::File}}, "mod.zip", "", "", {}},
      {{{"arcane_dimensions/pak0.pak", Type::File}}, "ad.zip", "", "arcane_d", {"pak0.pak"}},
      {{{"id1/pak0.pak", Type::File}}, "ad.zip", "", "", {}},
      {{{"pak0.pak", Type::File}}, "temp.txt.zip", "", "temptxt", {"pak0.pak"}},
      {{{"pak0.pak", Type::File}}, "ad.zip", "a b", "", {}},
      // sources the main screen would stop at, for want of its standard files
      {{{"src/progs.src", Type::File}, {"src/defs.qc", Type::File}}, "src.zip", "", "", {}},
  };
  for (const Case& c : cases) {
    InstallLayout layout = DecideLayout(c.Entries, c.Archive, c.As);
    // An empty name or a filled Refusal both count as refused and compare as "", so these rows do
    // not pin the reason; on a mismatch the message prints it.
    EXPECT_EQ(layout.PatchName.empty() || !layout.Refusal.empty() ? "" : layout.PatchName,
              std::string(c.Name))
        << c.Archive << ": " << layout.Refusal;
    // Compared for refused rows too: a refused layout must hand back no paths.
    EXPECT_EQ(layout.Paths, c.Paths) << c.Archive;
  }
}

// Mods as the public archives ship them: wrapper directories at any depth, loose documents
// unpacked into the patch, and the shapes that are refused, each naming what it is about and
// suggesting no option that would not help.
TEST(ArchiveLayoutTest, ModsAsTheyShipFindTheirPatch) {
  const Type f = Type::File, d = Type::Directory;
  struct Case {
    std::vector<LayoutEntry> Entries;
    const char* As;
    // From is the directory's full name when the patch's name had to be shortened from it, as
    // "arcane_dimensions" for "arcane_d"; it is "" when the name was used whole or asked for.
    std::string Name, From;  // Name "" when refused
    std::vector<std::string> Paths;
    // A part of the expected message, enough to show what it is about. It must not be empty in a
    // refused row, since a search for "" succeeds in any text.
    std::string Refusal;
  };
  // In the first row the wrapper "Quake" is peeled off, "quoth" names the patch, and the readme
  // beside it moves in next to pak0.pak. In the second row both the wrapper and the patch
  // directory are entries of their own, so two paths are "".
  const Case cases[] = {
      {{{"Quake/quoth/pak0.pak", f}, {"Quake/quoth/maps/x.bsp", f}, {"Quake/readme.txt", f}},
       "",
       "quoth",
       "",
       {"pak0.pak", "maps/x.bsp", "readme.txt"},
       ""},
      {{{"ad_v1_80/", d},
        {"ad_v1_80/ad/", d},
        {"ad_v1_80/ad/pak0.pak", f},
        {"ad_v1_80/ad_v1_80.txt", f}},
       "",
       "ad",
       "",
       {"", "", "pak0.pak", "ad_v1_80.txt"},
       ""},
      {{{"quake/ad/progs.dat", f},
        {"quake/ad/README.TXT", f},
        {"index.HTML", f},
        {"quake/shot.png", f},
        {"site.url", f},
        {"ReadMe", f}},
       "",
       "ad",
       "",
       {"progs.dat", "README.TXT", "index.HTML", "shot.png", "site.url", "ReadMe"},
       ""},
      {{{"jam/maps/x.bsp", f}, {"jam/readme.txt", f}},
       "",
       "jam",
       "",
       {"maps/x.bsp", "readme.txt"},
       ""},
      {{{"progs.dat", f}, {"docs/manual.txt", f}},
       "",
       "mymod",
       "",
       {"progs.dat", "docs/manual.txt"},
       ""},
      {{{"Quake/ad/progs.dat", f}, {"__MACOSX/Quake/ad/._progs.dat", f}},
       "",
       "ad",
       "",
       {"progs.dat", ""},
       ""},
      {{{"arcane_dimensions/pak0.pak", f}, {"readme.txt", f}},
       "",
       "arcane_d",
       "arcane_dimensions",
       {"pak0.pak", "readme.txt"},
       ""},
      {{{"Quake/ad/pak0.pak", f}}, "mine", "mine", "", {"pak0.pak"}, ""},
      {{{"ad/pak0.pak", f}, {"pak1.pak", f}},
       "",
       "",
       "",
       {},
       R"(the patch is its directory "ad", but "pak1.pak" beside it is game content too)"},
      {{{"Quake/ad/pak0.pak", f}, {"Quake/e1m1.bsp", f}},
       "",
       "",
       "",
       {},
       R"(the patch is its directory "Quake/ad", but "Quake/e1m1.bsp" beside it)"},
      {{{"ad/pak0.pak", f}, {"ad/readme.txt", f}, {"README.txt", f}},
       "",
       "",
       "",
       {},
       R"(the loose file "README.txt" and "ad/readme.txt" would be one file in the patch)"},
      {{{"Quake/readme.txt", f}, {"readme.TXT", f}, {"Quake/ad/pak0.pak", f}},
       "",
       "",
       "",
       {},
       R"(the loose file "readme.TXT" and "Quake/readme.txt" would be one file)"},
      {{{"ad/pak0.pak", f}, {"id1/pak0.pak", f}},
       "",
       "",
       "",
       {},
       R"(the archive carries "id1", the game's own data directory, beside the mod "ad": )"
       "installing it would change the base game"},
      {{{"Quake/ID1/pak0.pak", f}, {"Quake/ad/progs.dat", f}},
       "mine",
       "",
       "",
       {},
       R"(the archive carries "Quake/ID1", the game's own data directory, beside the mod )"
       R"("Quake/ad")"},
      {{{"progs.dat", f}, {"ID1/config.cfg", f}},
       "",
       "",
       "",
       {},
       R"(carries "ID1", the game's own data directory, beside the mod "mymod")"},
      {{{"id1/maps/x.bsp", f}},
       "",
       "",
       "",
       {},
       R"(the archive's "id1" is the game's own data directory: installing it would change)"},
      {{{"docs/readme.txt", f}}, "", "", "", {}, "holds no patch"},
      {{{"ad/pak0.pak", f}},
       "arcane_dimensions",
       "",
       "",
       {},
       R"(the patch name "arcane_dimensions" is longer than 8 characters; name it with --as)"},
  };
  for (const Case& c : cases) {
    // The archive's name is the same for all rows, so "mymod" comes out only where no directory
    // can name the patch, as with a loose progs.dat.
    InstallLayout layout = DecideLayout(c.Entries, "mods/mymod.zip", c.As);
    std::string label = c.Entries.front().Name;
    if (c.Name.empty()) {
      EXPECT_NE(layout.Refusal.find(c.Refusal), std::string::npos)
          << label << ": " << layout.Refusal;
      // With no name asked for, the message may not mention any "--" option. The row that asks for
      // "arcane_dimensions" is exempt, as there a shorter --as does help.
      if (c.As[0] == '\0') {
        EXPECT_EQ(layout.Refusal.find("--"), std::string::npos) << layout.Refusal;
      }
      // The name and paths of a refused layout are not looked at in this test.
      continue;
    }
    EXPECT_EQ(layout.Refusal, "") << label;
    EXPECT_EQ(layout.PatchName, c.Name) << label;
    EXPECT_EQ(layout.FromName, c.From) << label;
    EXPECT_EQ(layout.Paths, c.Paths) << label;
  }
}

// The one rule of the program's own names, shared with Rename, and the names the game's
// command line would take for options.
TEST(ArchiveLayoutTest, PatchNamesTheScanCannotListOrTheGameWouldMisread) {
  struct Case {
    const char* Name;
    const char* Problem;  // "" when the name can be a patch's
  };
  // Reserved names match in any letter case and are tested before the length: "quake_c.dat" has 11
  // characters, yet is reported as the program's own. The signs - and + matter only as the first
  // character, so "Ad-2" and "x+y" pass.
  const Case cases[] = {
      {"ad", ""},
      {"Ad-2", ""},
      {"x+y", ""},
      {"QOVA", "is a name the program itself uses"},
      {"qova.exe", "is a name the program itself uses"},
      {"Quake.Exe", "is a name the program itself uses"},
      {"TEMP.TXT", "is a name the program itself uses"},
      {"quake_c.dat", "is a name the program itself uses"},
      {"id1", "is the game's own data directory"},
      {"-x", "begins with - or +, which the game would take for an option"},
      {"+map", "begins with - or +, which the game would take for an option"},
      {"ninechars", "is longer than 8 characters"},
  };
  for (const Case& c : cases) EXPECT_EQ(PatchNameProblem(c.Name), c.Problem) << c.Name;
}

// Paths that clash (another spelling of one name, a name twice, a file that is also a
// directory) are refused at the first clash in entry order, told by name, whatever lies
// between the two entries; a refusal of an entry on its own counts in the same order.
TEST(ArchiveLayoutTest, TheFirstClashOfPathsIsRefused) {
  struct Case {
    std::vector<LayoutEntry> Entries;
    // The whole message, unlike the fragments of the test on shipped mods.
    std::string Refusal;  // "" when accepted
  };
  const Type f = Type::File, d = Type::Directory;
  // A clash counts at its second entry. With "x.bsp", "../y", "X.bsp" the climbing entry is met
  // before the clash is complete and wins; with "../y" last, the clash wins. A directory implied
  // by a file's path may still have one entry of its own, but two such entries, "maps/" and
  // "./maps", are a duplicate. In the last row "maps/" and 4091 letters make 4096 bytes, one over
  // the limit, and the message shows the first 64: "maps/" and 59 letters.
  const Case cases[] = {
      {{{"mod/maps/a.bsp", f}, {"MOD/maps/b.bsp", f}},
       R"(entries "mod" and "MOD" differ only in case)"},
      {{{"a/x.bsp", f}, {"b/y.bsp", f}, {"A/z.bsp", f}},
       R"(entries "a" and "A" differ only in case)"},
      {{{"maps/x.bsp", f}, {"maps", f}}, R"(entry "maps" is both a file and a directory)"},
      {{{"maps", f}, {"maps/x.bsp", f}}, R"(entry "maps" is both a file and a directory)"},
      {{{"maps/x.bsp", f}, {"maps/x.bsp", f}}, R"(entry "maps/x.bsp" is in the archive twice)"},
      {{{"maps/", d}, {"maps/x.bsp", f}, {"./maps", d}}, R"(entry "maps" is in the archive twice)"},
      {{{"maps/x.bsp", f}, {"maps/", d}, {"maps/y.bsp", f}}, ""},
      {{{"p/a.bsp", f}, {"p/A.bsp", f}, {"q/b.bsp", f}, {"q/b.bsp", f}},
       R"(entries "p/a.bsp" and "p/A.bsp" differ only in case)"},
      {{{"q/b.bsp", f}, {"q/b.bsp", f}, {"p/a.bsp", f}, {"p/A.bsp", f}},
       R"(entry "q/b.bsp" is in the archive twice)"},
      {{{"x.bsp", f}, {"X.bsp", f}, {"../y", f}},
       R"(entries "x.bsp" and "X.bsp" differ only in case)"},
      {{{"x.bsp", f}, {"../y", f}, {"X.bsp", f}},
       R"(entry "../y" climbs out of its directory (..))"},
      {{{"maps/" + std::string(4091, 'x'), f}},
       R"(entry "maps/)" + std::string(59, 'x') + R"(..." has a name longer than 4095 bytes)"},
  };
  for (const Case& c : cases) {
    InstallLayout layout = DecideLayout(c.Entries, "mod.zip", "");
    // Compared whole, so a changed word in a message fails here, as does a refusal of the row that
    // expects "".
    EXPECT_EQ(layout.Refusal, c.Refusal) << c.Entries.back().Name;
  }
}

// The directory part and the archive's extension go, in any letter case, and the rest keeps its
// own. ".tar.gz" goes as one piece, but "v1.5.7z" loses only ".7z". A name that is nothing but an
// extension stays whole, so the result is not empty.
TEST(ArchiveLayoutTest, ArchiveBaseNames) {
  EXPECT_EQ(ArchiveBaseName("/mods/ad_v1_80.zip"), "ad_v1_80");
  EXPECT_EQ(ArchiveBaseName("q.tar.gz"), "q");
  EXPECT_EQ(ArchiveBaseName("Q.TGZ"), "Q");
  EXPECT_EQ(ArchiveBaseName("v1.5.7z"), "v1.5");
  EXPECT_EQ(ArchiveBaseName(".zip"), ".zip");
}

}  // namespace
