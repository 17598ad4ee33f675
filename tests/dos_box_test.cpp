// DOS programs through DOSBox: the kinds told by first bytes, the refusals before anything
// starts (with a stand-in dosbox that must never run), and real runs of two tiny DOS programs
// built with nasm at test time through Debian's dosbox, a window run on Xvfb among them.
// Each real DOSBox start costs about 0.7 s, so the real runs are few.
#include "platform/dos/dos_box.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <thread>
#include <vector>

#include "frame/program_state.h"
#include "launch/compilation.h"
#include "launch/game_launch.h"
#include "platform/console/console.h"
#include "platform/dos/command_interpreter.h"
#include "platform/dos/program_kind.h"
#include "platform/process/landlock.h"
#include "tests/console_test_host.h"
#include "tests/test_archives.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;

constexpr char kComment[] = "// Qovana (QOVA) configuration file.\r\n";
// A .COM image that ends at once with exit code 0 (mov ax,4C00h; int 21h).
const std::string kExitZero("\xB8\x00\x4C\xCD\x21", 5);

// A game directory with the display variables unset and HOME pointing at an empty directory
// of the test, so that a run that writes under HOME or draws without being asked shows.
class DosProgramTest : public GameDirTest {
 protected:
  void SetUp() override {
    GameDirTest::SetUp();
    MakeGame();
    MakeDir("home");
    home_.emplace("HOME", (root_ / "home").c_str());
    display_.emplace("DISPLAY", nullptr);
    wayland_.emplace("WAYLAND_DISPLAY", nullptr);
  }
  void TearDown() override {
    home_.reset();
    display_.reset();
    wayland_.reset();
    GameDirTest::TearDown();
  }

  // PATH: the test's bin directory, then the system's.
  void PathWithBin() { SetPath((root_ / "bin").string() + ":/usr/bin:/bin"); }

  // The lines the screen shows, without trailing blanks, up to the cursor's row.
  static std::string ScreenLines() {
    std::string text;
    for (int row = 1; row <= Screen.CursorRow; ++row) {
      std::string line = RowTextTrimmed(row);
      if (!line.empty()) text += line + "\n";
    }
    return text;
  }

  std::optional<ScopedVariable> home_, display_, wayland_;
};

// ---- Program kinds ----------------------------------------------------------------------

std::string WindowsProgram() {
  std::string bytes(0x44, '\0');
  bytes[0] = 'M';
  bytes[1] = 'Z';
  bytes[0x3C] = 0x44;
  return bytes + std::string("PE\0\0", 4);
}

TEST_F(DosProgramTest, ProgramKindsByFirstBytes) {
  std::string dosHeader("MZ\x90\0\3\0\0\0", 8);
  struct Case {
    const char* Name;
    std::string Bytes;
    ProgramKind Kind;
  };
  const Case cases[] = {
      {"QUAKE.EXE", dosHeader + std::string(60, '\0'), ProgramKind::DosExecutable},
      {"OLD.EXE", "ZM" + std::string(62, '\0'), ProgramKind::DosExecutable},
      {"SHORT.EXE", "MZ", ProgramKind::DosExecutable},
      {"WIN.EXE", WindowsProgram(), ProgramKind::Windows},
      // the offset field points at no "PE" header: still a DOS program
      {"STUB.EXE", WindowsProgram().substr(0, 0x44), ProgramKind::DosExecutable},
      {"TOOL.COM", kExitZero, ProgramKind::DosCom},
      {"tool.com", kExitZero, ProgramKind::DosCom},
      {"ELF.COM",
       "\x7F"
       "ELF\2\1\1",
       ProgramKind::Host},
      {"SCRIPT.COM", "#!/bin/sh\n", ProgramKind::Host},
      {"quake",
       "\x7F"
       "ELF\2\1\1",
       ProgramKind::Host},
      {"data.bin", kExitZero, ProgramKind::Host},
      {"EMPTY.EXE", "", ProgramKind::Host},
  };
  for (const Case& c : cases) {
    WriteFile(fs::path("kinds") / c.Name, c.Bytes);
    EXPECT_EQ(KindOfProgram((root_ / "kinds" / c.Name).string()), c.Kind) << c.Name;
  }
  EXPECT_EQ(KindOfProgram((root_ / "kinds/missing.com").string()), ProgramKind::Host);
  // A link in the game directory to a program elsewhere: the program it starts is read.
  fs::create_symlink(root_ / "kinds/QUAKE.EXE", root_ / "game/LINKED.EXE");
  EXPECT_EQ(KindOfProgram("LINKED.EXE"), ProgramKind::DosExecutable);
}

TEST(DosNameTest, EightDotThreeNames) {
  for (const char* name : {"SRC", "src", "MixedCas", "PROGS.DAT", "A.B", "50%", "QC~1", "x-y_z.{}"})
    EXPECT_TRUE(IsDosName(name)) << name;
  for (const char* name : {"", "NINECHARS", "longpatchname", "my patch", "name.with.dots", "NAME.",
                           ".HIDDEN", "a.long", "a+b", "a;b", "a[1]", "\"q\"", "caf\xc3\xa9"})
    EXPECT_FALSE(IsDosName(name)) << name;
}

// ---- Refusals before anything starts ----------------------------------------------------

// A stand-in dosbox that records that it was started: none of these lines may start it.
TEST_F(DosProgramTest, RefusalsBeforeAnythingStarts) {
  WriteScript("bin/dosbox", "echo started >> '" + (root_ / "dosbox.log").string() + "'\n");
  WriteFile("game/ARGS.COM", kExitZero);  // no execute bit: found all the same
  WriteFile("game/WIN.EXE", WindowsProgram());
  WriteFile("game/My Dir/ARGS.COM", kExitZero);
  WriteFile("game/Case/ARGS.COM", kExitZero);
  MakeDir("game/CASE");
  WriteFile("game/noext/ARGS", "MZ");  // a DOS program DOSBox cannot start by its name
  MakeDir("game/src");
  MakeDir("game/SRC");
  MakeDir("game/one");
  PathWithBin();
  struct Case {
    const char* Title;
    const char* Directory;
    CommandLineText Line;
    std::string Screen;
  };
  const Case cases[] = {
      {"Windows", "", CommandLineText("win /x"),
       "Bad command or file name\nWIN.EXE is a Windows program, not a DOS one\n"},
      {"-game not 8.3", "", CommandLineText("ARGS -game ").AddName("longpatchname"),
       "Not started: \"longpatchname\" is no DOS name (up to 8 characters, a dot and 3)\n"},
      {"-game with a blank", "",
       CommandLineText("args -GAME ").AddName("my patch").AddSyntax(" -x"),
       "Not started: \"my patch\" is no DOS name (up to 8 characters, a dot and 3)\n"},
      {"-game in two cases", "", CommandLineText("args -game ").AddName("SRC"),
       "Not started: \"SRC\" differs from another name only in case\n"},
      {"current directory not 8.3", "My Dir", CommandLineText("args"),
       "Not started: \"My Dir\" is no DOS name (up to 8 characters, a dot and 3)\n"},
      {"current directory in two cases", "Case", CommandLineText("args"),
       "Not started: \"Case\" differs from another name only in case\n"},
      {"a redirection in the parameters", "",
       CommandLineText("args.com -game one ").AddWords("a|b"),
       "Not started: DOS would take < > or | in the parameters as a redirection\n"},
      {"a name without .EXE or .COM", "noext", CommandLineText("args"),
       "Not started: a DOS program's name ends in .EXE or .COM: \"ARGS\"\n"},
  };
  for (const Case& c : cases) {
    StartTestConsole();
    fs::current_path(root_ / "game" / c.Directory);
    EXPECT_EQ(RunCommand(c.Line), -1) << c.Title;
    EXPECT_EQ(ScreenLines(), c.Screen) << c.Title;
  }
  EXPECT_FALSE(Exists("dosbox.log"));

  // Without dosbox along PATH: the usual message and the package to install.
  StartTestConsole();
  fs::current_path(root_ / "game");
  fs::remove(root_ / "bin/dosbox");
  SetPath(root_ / "bin");
  EXPECT_EQ(RunCommand("win"), -1);  // a Windows program is refused all the same
  EXPECT_EQ(RunCommand("WIN.EXE >nul"), -1);
  EXPECT_EQ(RunCommand("args"), -1);
  EXPECT_EQ(ScreenLines(),
            "Bad command or file name\nWIN.EXE is a Windows program, not a DOS one\n"
            "Bad command or file name\n"
            "DOS programs run through DOSBox: install the Debian package dosbox\n");
}

// Without a graphical display the game launch says so in one line and waits for a key; the
// launch then returns as after a game, and nothing was started.
TEST_F(DosProgramTest, TheGameWithoutADisplayWaitsForAKey) {
  WriteScript("bin/dosbox", "echo started >> '" + (root_ / "dosbox.log").string() + "'\n");
  PathWithBin();
  fs::remove(root_ / "game/QUAKE.EXE");
  WriteFile("game/QUAKE.EXE", "MZ" + std::string(62, '\0'));
  MakeCompiledPatch("ctf");
  WriteFile("game/quake_c.dat", std::string(kComment) + "-nosound\r\n");
  State.PatchTable[1].DirName = "ctf";
  State.SelectedSlot = 1;
  EXPECT_EQ(ExitCodeOf([] { LaunchPatch(); }), kScriptExhausted);  // waiting for the key
  EXPECT_EQ(RowTextTrimmed(2), " Now executing Quake with ctf patch ...");
  EXPECT_EQ(RowTextTrimmed(4),
            "A DOS game needs a graphical display (X or Wayland). Press any key.");
  StartTestConsole();
  PushKey(' ');
  EXPECT_EQ(ExitCodeOf([] { LaunchPatch(); }), kReturned);
  EXPECT_EQ(KeysLeft(), 0u);
  EXPECT_FALSE(Exists("dosbox.log"));
}

// ---- Real runs through dosbox -----------------------------------------------------------

// The DOS test programs, built once per run of the tests with nasm into a directory of their
// own: "name" -> its path. Empty when dosbox or nasm is missing.
class DosPrograms {
 public:
  static const DosPrograms& Get() {
    static DosPrograms programs;
    return programs;
  }
  bool Ready() const { return ready_; }
  fs::path Path(const std::string& name) const { return directory_ / name; }

 private:
  DosPrograms() {
    if (FindDosBox().empty() || std::system("command -v nasm >/dev/null 2>&1") != 0) return;
    directory_ = fs::temp_directory_path() / ("qova-dos-programs-" + std::to_string(getpid()));
    fs::create_directories(directory_);
    const std::string source = std::string(QOVA_SOURCE_DIR) + "/tests/fixtures/dos/args.asm";
    const std::string recordInPatch = "'-DRECORD=\"..\\RECORD.TXT\"'";
    const std::pair<const char*, std::string> variants[] = {
        {"ARGS.COM", ""},
        {"ARGS.EXE", "-DEXE"},
        // The compilers record into the patch directory, the only place they may write.
        {"COMPILES.EXE", "-DEXE '-DWRITE_FILE=\"..\\PROGS.DAT\"' " + recordInPatch},
        {"ESCAPES.EXE", "-DEXE '-DWRITE_FILE=\"..\\..\\X.DAT\"' " + recordInPatch},
        {"FAILS.EXE", "-DEXE -DEXIT_CODE=1 " + recordInPatch},
        {"LOOPS.EXE", "-DEXE -DLOOP " + recordInPatch},
    };
    ready_ = true;
    for (const auto& [name, options] : variants) {
      std::string command =
          "nasm -f bin " + options + " -o '" + Path(name).string() + "' '" + source + "'";
      ready_ = ready_ && std::system(command.c_str()) == 0;
    }
  }
  ~DosPrograms() {
    std::error_code ignored;
    if (!directory_.empty()) fs::remove_all(directory_, ignored);
  }
  DosPrograms(const DosPrograms&) = delete;
  DosPrograms& operator=(const DosPrograms&) = delete;
  fs::path directory_;
  bool ready_ = false;
};

class RealDosBoxTest : public DosProgramTest {
 protected:
  void SetUp() override {
    DosProgramTest::SetUp();
    if (!DosPrograms::Get().Ready()) GTEST_SKIP() << "dosbox or nasm is not installed";
  }

  // Puts a DOS test program in place, without its execute bit (as from a CD).
  void Install(const std::string& program, const fs::path& relative) {
    fs::remove(root_ / relative);
    fs::create_directories((root_ / relative).parent_path());
    fs::copy_file(DosPrograms::Get().Path(program), root_ / relative);
    fs::permissions(root_ / relative, static_cast<fs::perms>(0644));
  }

  // What the test program recorded (its directory and tail), then removes the record.
  std::string TakeRecord(const fs::path& record = "game/RECORD.TXT") {
    std::string text = ReadFile(record);
    fs::remove(root_ / record);
    return text;
  }

  bool HomeIsEmpty() const { return fs::is_empty(root_ / "home"); }
};

// The exit code comes back whole through the batch file; the current directory is translated
// to C:\..., and a program along PATH outside the game directory runs from E:.
TEST_F(RealDosBoxTest, ExitCodesDirectoriesAndTails) {
  Install("ARGS.COM", "game/ARGS.COM");
  Install("ARGS.EXE", "game/SUB/QC/ARGS.EXE");
  Install("ARGS.EXE", "bin/TOOL.EXE");
  PathWithBin();
  struct Case {
    const char* Directory;
    const char* Line;
    int Code;
    const char* Record;
  };
  const Case cases[] = {
      {"", "args /E:0", 0, "C:\\\r\n /E:0\r\n"},
      {"SUB/QC", "ARGS.EXE /E:42  two  blanks", 42, "C:\\SUB\\QC\r\n /E:42  two  blanks\r\n"},
      {"SUB", "tool /E:200", 200, "C:\\SUB\r\n /E:200\r\n"},
      {"", "ARGS.COM /E:255 >nul", 255, "C:\\\r\n /E:255\r\n"},
  };
  for (const Case& c : cases) {
    StartTestConsole();
    fs::current_path(root_ / "game" / c.Directory);
    EXPECT_EQ(RunCommand(c.Line), c.Code) << c.Line;
    EXPECT_EQ(TakeRecord(), c.Record) << c.Line;
    // The output of a text program is shown when it has ended, unless the line sends it away.
    EXPECT_EQ(ScreenLines(), c.Code == 255 ? "" : "TEST PROGRAM RAN\n") << c.Line;
  }
  EXPECT_TRUE(HomeIsEmpty());
}

// A private X server (Xvfb) for a window run, DISPLAY pointing at it while this lives.
class PrivateXServer {
 public:
  PrivateXServer() {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return;
    server_ = fork();
    if (server_ == 0) {
      close(pipeEnds[0]);
      std::string descriptor = std::to_string(pipeEnds[1]);
      // Without -noreset the server resets when SDL's first probe disconnects, and under load
      // DOSBox's own connection then meets the reset and fails.
      execlp("Xvfb", "Xvfb", "-displayfd", descriptor.c_str(), "-nolisten", "tcp", "-noreset",
             "-screen", "0", "800x600x24", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(pipeEnds[1]);
    char c = 0;
    while (read(pipeEnds[0], &c, 1) == 1 && c != '\n') number_ += c;
    close(pipeEnds[0]);
    if (!number_.empty()) display_.emplace("DISPLAY", (":" + number_).c_str());
  }
  ~PrivateXServer() {
    display_.reset();
    if (server_ > 0) {
      kill(server_, SIGTERM);
      waitpid(server_, nullptr, 0);
    }
  }
  PrivateXServer(const PrivateXServer&) = delete;
  PrivateXServer& operator=(const PrivateXServer&) = delete;
  // False when the server gave no display.
  bool Running() const { return !number_.empty(); }

 private:
  pid_t server_ = -1;
  std::string number_;
  std::optional<ScopedVariable> display_;
};

bool HasXvfb() { return std::system("command -v Xvfb >/dev/null 2>&1") == 0; }

// The game in a DOSBox window on a private X server: "-game", the patch and the parameters
// arrive as they were typed, "%" and quotes included.
TEST_F(RealDosBoxTest, TheGameRunsInAWindow) {
  if (!HasXvfb()) GTEST_SKIP() << "Xvfb is not installed";
  std::optional<PrivateXServer> server(std::in_place);
  ASSERT_TRUE(server->Running()) << "Xvfb gave no display";

  Install("ARGS.EXE", "game/QUAKE.EXE");
  MakeCompiledPatch("ctf");
  WriteFile("game/quake_c.dat", std::string(kComment) + "+map e1m1 \"a b\" 50% x%y\r\n");
  State.PatchTable[1].DirName = "ctf";
  State.SelectedSlot = 1;
  EXPECT_EQ(ExitCodeOf([] { LaunchPatch(); }), kReturned);
  server.reset();
  EXPECT_EQ(TakeRecord(), "C:\\\r\n -game ctf +map e1m1 \"a b\" 50% x%y\r\n");
  EXPECT_EQ(RowTextTrimmed(4), "");  // the window had the program's output
  EXPECT_TRUE(HomeIsEmpty());
}

// --run starts a DOS QUAKE.EXE through DOSBox as the launch does: without a display the line
// says so (its key wait answered at once) and nothing runs; in a window the extra parameters
// follow the saved ones, and the game's exit code is the program's.
TEST_F(RealDosBoxTest, RunStartsTheDosGameThroughDosBox) {
  if (!HasXvfb()) GTEST_SKIP() << "Xvfb is not installed";
  Install("ARGS.EXE", "game/QUAKE.EXE");
  MakeCompiledPatch("ctf");
  WriteFile("game/quake_c.dat", std::string(kComment) + "+map e1m1\r\n");
  QovaRun run = RunQovaIn(root_ / "game", {"--run", "CTF", "/E:42"});
  EXPECT_EQ(run.Status, 1);
  EXPECT_NE(run.Out.find("\nA DOS game needs a graphical display (X or Wayland). Press any key.\n"),
            std::string::npos)
      << run.Out;
  EXPECT_FALSE(Exists("game/RECORD.TXT"));

  PrivateXServer server;
  ASSERT_TRUE(server.Running()) << "Xvfb gave no display";
  run = RunQovaIn(root_ / "game", {"--run", "CTF", "two words", "/E:42"});
  EXPECT_EQ(run.Status, 42) << run.Out << run.Err;
  EXPECT_EQ(TakeRecord(), "C:\\\r\n -game ctf +map e1m1 two words /E:42\r\n");
  EXPECT_TRUE(HomeIsEmpty());
}

// The DOS compiler: a PROGS.DAT that came out is a success; an exit code of 1, or DOSBox ended
// by Ctrl-C while the compiler runs, is a failure, and the sources go back.
class DosCompilationTest : public RealDosBoxTest {
 protected:
  void SetUp() override {
    RealDosBoxTest::SetUp();
    if (IsSkipped()) return;
    MakeSourcePatch("src");
    WriteFile("game/CWSDPMI.EXE", "");
    State.PatchTable[1].DirName = "src";
    State.PatchTable[1].CompileFlag = 1;
    State.SelectedSlot = 1;
    sources_ = PatchFiles();
  }

  std::string PatchFiles() const { return EntryList("game/src"); }

  // Where the compilers record, from their working directory C:\SRC\QC.
  static constexpr const char* kRecord = "game/src/RECORD.TXT";
  std::string sources_;
};

TEST_F(DosCompilationTest, APatchCompiles) {
  Install("COMPILES.EXE", "game/QCCDOS.EXE");
  PushKey(' ');
  EXPECT_EQ(ExitCodeOf([] { CompilePatch(); }), 1);
  EXPECT_EQ(RowTextTrimmed(3), " QC files successfully compiled.");
  EXPECT_EQ(TakeRecord(kRecord), "C:\\SRC\\QC\r\n\r\n");
  EXPECT_EQ(PatchFiles(), "PROGS.DAT ");  // DOS writes names in capitals
  EXPECT_EQ(ReadFile("game/src/PROGS.DAT"), "PDAT");
  EXPECT_EQ(fs::current_path(), root_ / "game");
}

TEST_F(DosCompilationTest, AFailedOrInterruptedCompilationPutsTheSourcesBack) {
  Install("FAILS.EXE", "game/QCCDOS.EXE");
  PushKey(' ');
  PushBreak();  // at the failure's key wait: the compiler's output is still on the screen
  EXPECT_EQ(ExitCodeOf([] { CompilePatch(); }), 255);
  EXPECT_NE(ScreenLines().find("TEST PROGRAM RAN\n"), std::string::npos);
  EXPECT_EQ(TakeRecord(kRecord), "C:\\SRC\\QC\r\n\r\n");
  EXPECT_EQ(PatchFiles(), sources_);

  // Ctrl-C reaches DOSBox (the terminal's foreground group) while the compiler loops.
  fs::current_path(root_ / "game");
  StartTestConsole();
  Install("LOOPS.EXE", "game/QCCDOS.EXE");
  std::thread interrupter([this] {
    for (int i = 0; i < 600 && !Exists(kRecord); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (const auto& entry : fs::directory_iterator("/proc")) {
      std::ifstream status(entry.path() / "status");
      std::string line, name;
      long parent = 0;
      while (std::getline(status, line)) {
        if (line.rfind("Name:", 0) == 0) name = line.substr(line.find_first_not_of(" \t", 5));
        if (line.rfind("PPid:", 0) == 0) parent = std::stol(line.substr(5));
      }
      if (name == "dosbox" && parent == getpid())
        kill(std::stoi(entry.path().filename().string()), SIGINT);
    }
  });
  PushKey(' ');
  PushKey(' ');
  PushKey(' ');
  int code = ExitCodeOf([] { CompilePatch(); });
  interrupter.join();
  EXPECT_EQ(code, 1);
  EXPECT_EQ(RowTextTrimmed(3), " QC files were not compiled.");
  fs::remove(root_ / kRecord);
  EXPECT_EQ(PatchFiles(), sources_);
  EXPECT_TRUE(HomeIsEmpty());
}

// DOSBox mounts the whole game directory as C:, but the compiler in it may write only in its
// patch (and DOSBox in its drive D:): a file it makes beside the patch is refused, and the
// compilation fails with the sources back.
TEST_F(DosCompilationTest, TheCompilerCannotWriteBesideThePatch) {
  if (LandlockVersion() < 1) GTEST_SKIP() << "the kernel offers no Landlock";
  Install("ESCAPES.EXE", "game/QCCDOS.EXE");
  WriteFile("game/X.DAT", "the user's own");
  std::string game = Snapshot("game");
  PushKey(' ');
  PushKey(' ');
  EXPECT_EQ(ExitCodeOf([] { CompilePatch(); }), 1);
  EXPECT_EQ(RowTextTrimmed(3), " QC files were not compiled.");
  EXPECT_EQ(RowTextTrimmed(7), " Step 7 failed: qccdos");
  EXPECT_EQ(TakeRecord(kRecord), "C:\\SRC\\QC\r\n\r\n");  // it ran, and wrote in the patch
  EXPECT_EQ(Snapshot("game"), game);
  EXPECT_TRUE(HomeIsEmpty());
}

}  // namespace
