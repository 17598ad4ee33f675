// --run through the built program, its output on pipes: the patch found by its name on any
// line and in any case, the saved and the extra parameters reaching the game whole, the game's
// exit status as the program's, the refusals, a source patch compiled and then launched, and
// the player's own engine and compiler named by QOVA_GAME and QOVA_COMPILER (real
// darkplaces-server and fteqcc among them, when installed).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "catalogue/qc_source_check.h"
#include "tests/temp_tree.h"
#include "tests/test_archives.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;

constexpr char kComment[] = "// Qovana (QOVA) configuration file.\r\n";

// A stand-in for the game: records each argument on a line of its own in game.log, then ends
// with the status GAME_STATUS holds, or by the signal GAME_SIGNAL names.
constexpr char kGame[] =
    "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > game.log\n"
    "[ -n \"$GAME_SIGNAL\" ] && kill -\"$GAME_SIGNAL\" $$\n"
    "exit \"${GAME_STATUS:-0}\"\n";

// A stand-in for the compiler, run in the working directory qc: says what it sees there and
// writes the patch's PROGS.DAT.
constexpr char kCompiler[] =
    "echo \"compiling in $(basename \"$(pwd)\"):\" $(ls)\n"
    "echo compiled > ../progs.dat\n";

// A stand-in for a compiler that fails with a message.
constexpr char kFailingCompiler[] = "echo 'world.qc:2: error: Unknown value \"x\"'\nexit 1\n";

class RunPatchTest : public ::testing::Test, public TempTree {
 protected:
  RunPatchTest() : TempTree("qova-run") {
    WriteScript("game/QUAKE.EXE", kGame);
    WriteFile("game/ID1/PAK1.PAK", "PACK");
    WriteFile("game/CTF/PROGS.DAT", "progs");
    WriteFile("game/junk/readme.txt", "no patch");
    MakeDir("bin");
  }

  QovaRun Qova(const std::vector<std::string>& arguments) {
    return RunQovaIn(Path("game"), arguments);
  }

  // A patch holding PROGS.SRC and the 31 standard sources, all but the one named.
  void MakeSourcePatch(const std::string& name, std::string_view missing = {}) const {
    WriteFile("game/" + name + "/PROGS.SRC", "../progs.dat\r\n");
    for (std::string_view file : StandardQcFiles)
      if (file != missing) WriteFile("game/" + name + "/" + std::string(file), "// source\n");
  }

  // The game's log, removed; "" when the game did not run.
  std::string TakeGameLog() {
    if (!Exists("game/game.log")) return {};
    std::string log = ReadFile("game/game.log");
    fs::remove(Path("game/game.log"));
    return log;
  }

  // PATH: the test's bin directory, then the system's (without /usr/games).
  ScopedVariable path_{"PATH", (Path("bin").string() + ":/usr/bin:/bin").c_str()};
  ScopedVariable game_{"QOVA_GAME", nullptr};
  ScopedVariable compiler_{"QOVA_COMPILER", nullptr};
};

bool Has(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

// ---- The launch --------------------------------------------------------------------------

// The command line Enter gives, the saved parameters (none without quake_c.dat), then each
// extra parameter whole: blanks, quotes, an empty one and ones that look like options too.
TEST_F(RunPatchTest, TheGameGetsTheSavedAndTheExtraParametersWhole) {
  struct Case {
    std::vector<std::string> Arguments;
    const char* Saved;  // quake_c.dat's second line; null: no file
    const char* Status;
    int ExitCode;
    std::string Log;
  };
  const Case cases[] = {
      {{"--run", "CTF"}, nullptr, "0", 0, "[-game]\n[CTF]\n"},
      {{"--run", "CTF"},
       "+set a 1  \"s\" >out",
       "7",
       7,
       "[-game]\n[CTF]\n[+set]\n[a]\n[1]\n[\"s\"]\n[>out]\n"},
      {{"--run", "CTF", "a b", "\"q\" 'x'", "", "-heapsize", "64", "--help"},
       "+map e1m1",
       "0",
       0,
       "[-game]\n[CTF]\n[+map]\n[e1m1]\n[a b]\n[\"q\" 'x']\n[]\n[-heapsize]\n[64]\n[--help]\n"},
      {{"--run", "cTf", "x"}, "", "3", 3, "[-game]\n[CTF]\n[x]\n"},
      {{"/o", "--run", "ctf", "/o"}, nullptr, "255", 255, "[-game]\n[CTF]\n[/o]\n"},
  };
  for (const Case& c : cases) {
    std::string label = c.Arguments.back();
    fs::remove(Path("game/quake_c.dat"));
    if (c.Saved != nullptr) WriteFile("game/quake_c.dat", std::string(kComment) + c.Saved + "\r\n");
    ScopedVariable status("GAME_STATUS", c.Status);
    QovaRun run = Qova(c.Arguments);
    EXPECT_EQ(run.Status, c.ExitCode) << label << run.Err;
    EXPECT_EQ(TakeGameLog(), c.Log) << label;
    EXPECT_EQ(run.Out, "\n Now executing Quake with CTF patch ...\n\n") << label;
    EXPECT_EQ(run.Err, "") << label;
    EXPECT_FALSE(Exists("game/out")) << label;
  }
}

// A game that a signal ends: the program's status is 128 + the signal, as a shell's.
TEST_F(RunPatchTest, AGameEndedByASignalGives128PlusIt) {
  for (const char* signal : {"TERM", "KILL"}) {
    ScopedVariable ending("GAME_SIGNAL", signal);
    QovaRun run = Qova({"--run", "ctf"});
    EXPECT_EQ(run.Status, std::string(signal) == "TERM" ? 128 + 15 : 128 + 9) << signal;
    EXPECT_EQ(TakeGameLog(), "[-game]\n[CTF]\n") << signal;
  }
}

// Every listed directory is found, the ones beyond the eighth line too, which the main screen
// never shows.
TEST_F(RunPatchTest, APatchBeyondTheEighthLineRuns) {
  for (char c = 'A'; c <= 'J'; ++c) WriteFile(std::string("game/P") + c + "/PROGS.DAT", "progs");
  QovaRun list = Qova({"--list"});
  std::string beyond;
  for (std::size_t at = 0; at < list.Out.size() && beyond.empty();) {
    std::size_t end = list.Out.find('\n', at);
    std::string line = list.Out.substr(at, end - at);
    if (line.starts_with("-\tP") && Has(line, "\tprogs\t")) beyond = line.substr(2, 2);
    at = end + 1;
  }
  ASSERT_FALSE(beyond.empty()) << list.Out;
  QovaRun run = Qova({"--run", beyond, "+x"});
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(TakeGameLog(), "[-game]\n[" + beyond + "]\n[+x]\n");
}

// What the main screen would not show as a patch is refused with its --list kind, and nothing
// starts; a missing name is a usage error.
TEST_F(RunPatchTest, WhatIsNoPatchIsRefusedWithItsKind) {
  MakeSourcePatch("half", "world.qc");
  WriteFile("game/LONGNAME9/PROGS.DAT", "progs");
  struct Case {
    std::vector<std::string> Arguments;
    int ExitCode;
    std::string Err;
  };
  const Case cases[] = {
      {{"--run", "nope"},
       1,
       "qova: cannot run nope: no such sub-directory in the game directory\n"},
      {{"--run", "junk"}, 1, "qova: cannot run junk: not a patch (not-a-patch)\n"},
      {{"--run", "id1"}, 1, "qova: cannot run id1: not a patch (id1)\n"},
      {{"--run", "half"}, 1, "qova: cannot run half: not a patch (sources-incomplete:world.qc)\n"},
      {{"--run", "LONGNAME9"}, 1, "qova: cannot run LONGNAME9: not a patch (name-too-long)\n"},
      {{"--run", "a\tb"},
       1,
       "qova: cannot run a\\x09b: no such sub-directory in the game directory\n"},
      {{"--run"},
       2,
       "qova: --run needs the patch's name\nTry 'qova --help' for more information.\n"},
      {{"--list", "--run", "ctf"},
       2,
       "qova: --run goes alone (its parameters come after the name)\n"
       "Try 'qova --help' for more information.\n"},
  };
  for (const Case& c : cases) {
    QovaRun run = Qova(c.Arguments);
    std::string label = c.Arguments.back();
    EXPECT_EQ(run.Status, c.ExitCode) << label;
    EXPECT_EQ(run.Err, c.Err) << label;
    EXPECT_EQ(run.Out, "") << label;
    EXPECT_EQ(TakeGameLog(), "") << label;
  }
}

// ---- A source patch ----------------------------------------------------------------------

// Compiled as Enter compiles it, its messages and the compiler's on standard output, and then
// launched: the sources are gone and the game has the parameters.
TEST_F(RunPatchTest, ASourcePatchIsCompiledAndThenLaunched) {
  MakeSourcePatch("SRC");
  WriteScript("game/QCCDOS.EXE", kCompiler);
  WriteFile("game/CWSDPMI.EXE");
  QovaRun run = Qova({"--run", "src", "+map start"});
  EXPECT_EQ(run.Status, 0) << run.Err;
  const std::string announce =
      "\n QOVA will now compile all QC files in SRC to a working\n\n PROGS.DAT patch file.\n\n"
      "              Press any key to continue.\n";
  EXPECT_TRUE(run.Out.starts_with(announce)) << run.Out;
  std::size_t compiling = run.Out.find("compiling in qc: ");
  std::size_t compiled = run.Out.find("\n QC files successfully compiled.\n");
  std::size_t launched = run.Out.find("\n Now executing Quake with SRC patch ...\n");
  EXPECT_TRUE(compiling < compiled && compiled < launched) << run.Out;
  EXPECT_TRUE(Has(run.Out, " CWSDPMI.EXE ") && Has(run.Out, " QCCDOS.EXE ")) << run.Out;
  EXPECT_EQ(TakeGameLog(), "[-game]\n[SRC]\n[+map start]\n");
  EXPECT_EQ(EntryList("game/SRC"), "progs.dat ");
}

// A compilation that fails ends the program with exit code 1, the compiler's message kept on
// standard output, the sources back, and no game started.
TEST_F(RunPatchTest, AFailedCompilationStartsNoGame) {
  MakeSourcePatch("SRC");
  WriteScript("game/QCCDOS.EXE", kFailingCompiler);
  WriteFile("game/CWSDPMI.EXE");
  std::string sources = EntryList("game/SRC");
  QovaRun run = Qova({"--run", "SRC"});
  EXPECT_EQ(run.Status, 1);
  std::size_t message = run.Out.find("world.qc:2: error: Unknown value \"x\"\n");
  std::size_t failed = run.Out.find("\n The compilation failed. Press any key to continue.\n");
  EXPECT_TRUE(message < failed && failed != std::string::npos) << run.Out;
  EXPECT_TRUE(
      run.Out.ends_with("\n QC files were not compiled.\n\n The sources are back in SRC\n"
                        "\n Step 7 failed: qccdos\n\n"))
      << run.Out;
  EXPECT_EQ(EntryList("game/SRC"), sources);
  EXPECT_EQ(TakeGameLog(), "");
}

// ---- QOVA_GAME and QOVA_COMPILER ---------------------------------------------------------

// The engine: the one QOVA_GAME names (a path, or a name along PATH) in place of QUAKE.EXE;
// unset or empty, QUAKE.EXE; named but missing, the installation check stops and says which.
TEST_F(RunPatchTest, QovaGameNamesTheEngine) {
  // The engine notes that it ran; a QUAKE.EXE beside it must not run.
  WriteScript("bin/engine", std::string("echo engine > engine.log\n") + kGame);
  const std::string absolute = Path("bin/engine").string();
  const std::string notFound = "qova: ERROR(1)!, Quake Registered not found in this directory\n";
  struct Case {
    const char* Game;  // null: unset
    bool QuakeExe;
    int ExitCode;
    bool EngineRan;
    std::string Err;
  };
  const Case cases[] = {
      {nullptr, true, 0, false, ""},
      {"", true, 0, false, ""},
      {"engine", false, 0, true, ""},
      {absolute.c_str(), true, 0, true, ""},
      {"nothere", true, 1, false,
       notFound + "qova: QOVA_GAME names nothere: not found along PATH or in /usr/games\n"},
      {"/no/such/engine", true, 1, false,
       notFound + "qova: QOVA_GAME names /no/such/engine: not found along PATH or in /usr/games\n"},
      {nullptr, false, 1, false,
       "qova: ERROR(1)!, Quake Registered not found in this directory (QUAKE.EXE is missing)\n"},
  };
  for (const Case& c : cases) {
    std::string label = c.Game == nullptr ? "unset" : c.Game;
    fs::remove(Path("game/engine.log"));
    if (c.QuakeExe) {
      WriteScript("game/QUAKE.EXE", kGame);
    } else {
      fs::remove(Path("game/QUAKE.EXE"));
    }
    game_.Set(c.Game);
    QovaRun run = Qova({"--run", "ctf", "+x"});
    EXPECT_EQ(run.Status, c.ExitCode) << label;
    EXPECT_EQ(run.Err, c.Err) << label;
    EXPECT_EQ(Exists("game/engine.log"), c.EngineRan) << label;
    EXPECT_EQ(TakeGameLog(), c.ExitCode == 0 ? "[-game]\n[CTF]\n[+x]\n" : "") << label;
  }
  // ID1\PAK1.PAK is needed all the same.
  game_.Set("engine");
  fs::remove(Path("game/ID1/PAK1.PAK"));
  QovaRun run = Qova({"--run", "ctf"});
  EXPECT_EQ(run.Status, 1);
  EXPECT_EQ(run.Err,
            "qova: ERROR(1)!, Quake Registered not found in this directory "
            "(ID1\\PAK1.PAK is missing)\n");
}

// The compiler: the one QOVA_COMPILER names runs in place of QCCDOS.EXE, needs no CWSDPMI.EXE
// and is not copied into qc; unset or empty, the ERROR(5) lines of QCCDOS.EXE and CWSDPMI.EXE;
// named but missing, the ERROR(5) line with its name, nothing moved.
TEST_F(RunPatchTest, QovaCompilerNamesTheCompiler) {
  WriteScript("bin/mycc", kCompiler);
  const std::string absolute = Path("bin/mycc").string();
  struct Case {
    const char* Compiler;  // null: unset
    bool QccDos, Cwsdpmi;
    std::string Outcome;  // the line after the announcement or the ERROR(5) line
  };
  const Case cases[] = {
      {nullptr, false, true, "\n ERROR(5), QCCDOS.EXE not found in this directory.\n\n"},
      {nullptr, true, false, "\n ERROR(5), CWSDPMI.EXE not found in this directory.\n\n"},
      {"", false, true, "\n ERROR(5), QCCDOS.EXE not found in this directory.\n\n"},
      {"nocc", true, true, "\n ERROR(5), nocc not found in this directory.\n\n"},
      {"/no/such/cc", true, true, "\n ERROR(5), /no/such/cc not found in this directory.\n\n"},
      {"mycc", false, false, "compiling in qc: "},
      {absolute.c_str(), true, true, "compiling in qc: "},
  };
  for (const Case& c : cases) {
    std::string label = c.Compiler == nullptr ? "unset" : c.Compiler;
    fs::remove_all(Path("game/SRC"));
    MakeSourcePatch("SRC");
    std::string sources = EntryList("game/SRC");
    fs::remove(Path("game/QCCDOS.EXE"));
    fs::remove(Path("game/CWSDPMI.EXE"));
    // A QCCDOS.EXE of the game directory that would fail: the named compiler runs instead.
    if (c.QccDos) WriteScript("game/QCCDOS.EXE", kFailingCompiler);
    if (c.Cwsdpmi) WriteFile("game/CWSDPMI.EXE");
    compiler_.Set(c.Compiler);
    QovaRun run = Qova({"--run", "SRC"});
    bool compiles = c.Outcome.starts_with("compiling");
    EXPECT_EQ(run.Status, compiles ? 0 : 1) << label << run.Out;
    EXPECT_TRUE(Has(run.Out, c.Outcome)) << label << run.Out;
    if (compiles) {
      // Nothing was copied into qc beside the moved sources.
      std::string seen = run.Out.substr(run.Out.find("compiling in qc: "));
      seen = seen.substr(0, seen.find('\n'));
      EXPECT_FALSE(Has(seen, "QCCDOS") || Has(seen, "CWSDPMI")) << label << seen;
      EXPECT_TRUE(Has(seen, "PROGS.SRC")) << label << seen;
      EXPECT_EQ(EntryList("game/SRC"), "progs.dat ") << label;
      EXPECT_EQ(TakeGameLog(), "[-game]\n[SRC]\n") << label;
    } else {
      EXPECT_EQ(run.Out, c.Outcome) << label;
      EXPECT_EQ(EntryList("game/SRC"), sources) << label;
    }
  }
}

// ---- Real programs -----------------------------------------------------------------------

// darkplaces-server, named by QOVA_GAME and found in /usr/games (not on this PATH), runs the
// patch in the game directory: the patch is on its search path, the parameters arrived.
TEST_F(RunPatchTest, ARealEngineRunsThePatch) {
  if (!fs::exists("/usr/games/darkplaces-server"))
    GTEST_SKIP() << "darkplaces-server is not installed";
  WriteFile("game/DPMOD/PAK0.PAK", std::string("PACK\x0c\0\0\0\0\0\0\0", 12));
  WriteFile("home/.keep");
  ScopedVariable home("HOME", Path("home").c_str());
  game_.Set("darkplaces-server");
  QovaRun run = Qova({"--run", "dpmod", "-nohome", "+path", "+quit"});
  EXPECT_EQ(run.Status, 0) << run.Out << run.Err;
  EXPECT_TRUE(Has(run.Out, "Current search path:")) << run.Out;
  EXPECT_TRUE(Has(run.Out, "Current search path:\nDPMOD/\nDPMOD/PAK0.PAK")) << run.Out;
  EXPECT_EQ(EntryList("home"), ".keep ");
}

// fteqcc, named by QOVA_COMPILER, compiles the standard sources of the fixture: its messages
// on standard output, a PROGS.DAT of version 6 in the patch, and then the game starts.
TEST_F(RunPatchTest, RealFteqccCompilesThenTheGameStarts) {
  if (!fs::exists("/usr/bin/fteqcc")) GTEST_SKIP() << "fteqcc is not installed";
  fs::copy(fs::path(QOVA_SOURCE_DIR) / "tests/fixtures/qc_patch", Path("game/ARENA"));
  compiler_.Set("fteqcc");
  QovaRun run = Qova({"--run", "arena", "+map", "dm3"});
  EXPECT_EQ(run.Status, 0) << run.Out << run.Err;
  EXPECT_TRUE(Has(run.Out, "\ncompiling world.qc\n")) << run.Out;
  EXPECT_TRUE(Has(run.Out, "\n QC files successfully compiled.\n")) << run.Out;
  EXPECT_EQ(ReadFile("game/ARENA/progs.dat").substr(0, 4), std::string("\x06\0\0\0", 4));
  EXPECT_FALSE(Exists("game/ARENA/qc"));
  EXPECT_EQ(TakeGameLog(), "[-game]\n[ARENA]\n[+map]\n[dm3]\n");
}

}  // namespace
