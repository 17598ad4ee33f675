// The command interpreter on real temporary directories with mixed-case names: every command
// line the program hands over and its effect, the messages, names that look like syntax, the
// file search, the environment and the start of programs.
#include "platform/dos/command_interpreter.h"

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <set>
#include <string>

#include "tests/console_test_host.h"
#include "tests/test_support.h"

namespace fs = std::filesystem;

namespace {

// While it exists, this process reads and searches directories by their permission bits, as
// any user: root's rights to override them are out of its effective capabilities.
class PermissionBitsHold {
 public:
  // Only the effective set is reduced. The permitted set keeps both rights, which is what lets the
  // destructor raise them again. If either system call fails, reduced_ stays false and the
  // destructor leaves the capabilities alone, so it cannot write back a saved_ that was never
  // filled.
  PermissionBitsHold() {
    if (syscall(SYS_capget, &header_, saved_) != 0) return;
    // Version 3 of the interface spreads the 64 capability bits over two elements.
    // CAP_DAC_OVERRIDE is 1 and CAP_DAC_READ_SEARCH is 2, so both lie in the first element and the
    // mask clears the bits 0x2 and 0x4 there.
    __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
    reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    reduced_ = syscall(SYS_capset, &header_, reduced) == 0;
  }
  ~PermissionBitsHold() {
    if (reduced_) syscall(SYS_capset, &header_, saved_);
  }
  // A copy would put the saved rights back as soon as the first of the two objects went, while the
  // other still relied on the reduced ones.
  PermissionBitsHold(const PermissionBitsHold&) = delete;
  PermissionBitsHold& operator=(const PermissionBitsHold&) = delete;

 private:
  // A pid of 0 names the calling thread, and both system calls use this same header.
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct saved_[2] = {};
  bool reduced_ = false;
};

class InterpreterTest : public TempDirTest {
 protected:
  // The console starts after the base class has set up its part. Tests call StartTestConsole again
  // between cases so that ScreenText shows the output of one case alone.
  void SetUp() override {
    TempDirTest::SetUp();
    StartTestConsole();
  }

  // PATH: the given directories of the test, then the system's.
  void SetPath(std::initializer_list<const char*> directories) {
    std::string path;
    // Each directory brings its own ":", so {"bin1", "bin2"} gives
    // "<root>/bin1:<root>/bin2:/usr/bin:/bin". The system's directories stay at the end because
    // the test scripts call tools such as grep.
    for (const char* directory : directories) path += (root_ / directory).string() + ":";
    path_.Set((path + "/usr/bin:/bin").c_str());
  }

  // What the screen shows, row by row without trailing blanks, up to the last written row.
  static std::string ScreenText() {
    // Rows and their line ends gather in pending and move to text only when a row with something
    // on it turns up. Blank rows between written ones are kept, those after the last are dropped:
    // "One", "", "two" gives "One\n\ntwo", and an empty screen gives "".
    std::string text, pending;
    for (int row = 1; row <= kScreenRows; ++row) {
      pending += RowTextTrimmed(row);
      if (!RowTextTrimmed(row).empty()) {
        text += pending;
        pending.clear();
      }
      pending += '\n';
    }
    return text;
  }

  // A command line of the program's own text around one name.
  static CommandLineText WithName(std::string_view head, std::string_view name,
                                  std::string_view tail = {}) {
    CommandLineText line;
    // The head and tail are read as command syntax, with switches, blanks and redirection. The
    // name goes in through AddName, so the same characters inside it have no meaning.
    line.AddSyntax(head).AddName(name).AddSyntax(tail);
    return line;
  }

  ScopedVariable path_{"PATH"};
};

TEST_F(InterpreterTest, DirListsTheSubDirectoriesIntoTempTxt) {
  for (const char* name : {"Zeta", "alpha", "Beta", "ID1", "beta2", "elsewhere/target"})
    MakeDir(name);
  fs::create_directory_symlink(root_ / "elsewhere/target", root_ / "Linked");
  WriteFile("file.txt");
  fs::create_symlink("file.txt", root_ / "filelink");
  fs::create_symlink("missing", root_ / "dangling");
  // The listing holds one name to a line, so a name with a line feed or a carriage return would
  // read as something else, and 0x1A is the end-of-file mark of DOS text files. These three
  // directories must be missing from the listing.
  for (const char* name : {"line\nfeed", "carriage\rreturn", "ctrl\x1az"}) MakeDir(name);
  // Names are ordered without regard to case and keep their spelling on disk. A link to a
  // directory counts as one; the file, the link to it and the dangling link do not.
  const std::string listing = "alpha\r\nBeta\r\nbeta2\r\nelsewhere\r\nID1\r\nLinked\r\nZeta\r\n";
  struct Case {
    const char* Line;
    const char* Existing;  // a listing file left from before, or none
    const char* Written;   // the file that holds the listing
  };
  for (Case c : {Case{"DIR /AD /B >TEMP.TXT", nullptr, "TEMP.TXT"},
                 {"dir /AD /B > temp.txt", nullptr, "temp.txt"},
                 {"DIR /AD /B >TEMP.TXT", "temp.txt", "temp.txt"},
                 {"dir /AD /B > temp.txt", "TEMP.TXT", "TEMP.TXT"},
                 {"dir/ad/b>temp.txt", nullptr, "temp.txt"}}) {
    // Both spellings go, so that a case begins with no listing file but the one it names itself.
    for (const char* old : {"temp.txt", "TEMP.TXT"}) fs::remove(root_ / old);
    // The old file is 500 bytes long and the listing 50, so anything left of the old content would
    // show in the comparison.
    if (c.Existing != nullptr) WriteFile(c.Existing, std::string(500, 'x'));
    // A built-in command returns -1, as no program ran that could give an exit status.
    EXPECT_EQ(RunCommand(c.Line), -1);
    EXPECT_EQ(ReadFile(c.Written), listing) << c.Line;
    // A redirection to a name that exists in another case must write into that file. A second file
    // beside it would make the count 2.
    EXPECT_EQ(Entries().count("temp.txt") + Entries().count("TEMP.TXT"), 1u) << c.Line;
    EXPECT_EQ(ScreenText(), "");
  }
}

TEST_F(InterpreterTest, DirWithoutRedirectionWritesAtTheCursor) {
  MakeDir("One");
  MakeDir("two");
  WriteFile("three.txt");
  // The listing starts on row 5, where the cursor was put, and its two names take rows 5 and 6,
  // which leaves the cursor on row 7. The file is not listed because of /ad.
  MoveCursor(1, 5);
  RunCommand("dir /ad /b");
  EXPECT_EQ(RowTextTrimmed(5), "One");
  EXPECT_EQ(RowTextTrimmed(6), "two");
  EXPECT_EQ(Screen.CursorRow, 7);
  StartTestConsole();
  // Without /ad files are listed too, in one order with the directories.
  RunCommand("dir /b");
  EXPECT_EQ(ScreenText(), "One\nthree.txt\ntwo");
  StartTestConsole();
  RunCommand("dir /w");
  EXPECT_EQ(ScreenText(), "Invalid switch - /W");
}

// Each built-in command's switches and operand counts are checked before it acts, also
// behind IF; a faulty line changes nothing on disk.
TEST_F(InterpreterTest, EachCommandChecksItsSwitchesAndOperandsBeforeItActs) {
  struct Case {
    const char* Line;
    const char* Screen;
  };
  const Case cases[] = {
      {"del /q a.txt", "Invalid switch - /Q"},
      {"erase", "Required parameter missing"},
      {"copy a.txt b.txt c.txt", "Invalid number of parameters"},
      {"move a.txt", "Required parameter missing"},
      {"move a.txt b.txt c.txt", "Invalid number of parameters"},
      {"ren a.txt b.txt c.txt", "Invalid number of parameters"},
      {"md /s new", "Invalid switch - /S"},
      {"cd /d sub", "Invalid switch - /D"},
      {"deltree /x sub", "Invalid switch - /X"},
      {"deltree /y", "Required parameter missing"},
      {"dir /s", "Invalid switch - /S"},
      {"dir /", "Invalid switch - /"},
      {"if exist a.txt del /p a.txt", "Invalid switch - /P"},
      {"if exist a.txt move a.txt", "Required parameter missing"},
  };
  // The lines refer to a file and a directory that exist, so a command that acted before checking
  // would find something to delete, move or copy. The comparison of the entries after the loop
  // would show it, as it would show a directory "new".
  WriteFile("a.txt", "a");
  MakeDir("sub");
  for (const Case& c : cases) {
    StartTestConsole();
    RunCommand(c.Line);
    EXPECT_EQ(ScreenText(), c.Screen) << c.Line;
  }
  EXPECT_EQ(Entries(), (std::set<std::string>{"a.txt", "sub"}));
}

TEST_F(InterpreterTest, AnEmptyListingIsAnEmptyFile) {
  // The only entry is a file, so /AD leaves nothing to list. That is no error: the listing file is
  // created all the same and no message appears.
  WriteFile("only-a-file");
  RunCommand("DIR /AD /B >TEMP.TXT");
  EXPECT_EQ(ReadFile("TEMP.TXT"), "");
  EXPECT_EQ(ScreenText(), "");
}

// A wildcard in a directory that cannot be read names nothing there, and the commands say
// why: "Access denied", not "File not found". IF EXIST finds nothing.
TEST_F(InterpreterTest, AWildcardInAnUnreadableDirectoryIsAccessDenied) {
  WriteFile("Sub/a.txt", "kept");
  MakeDir("dest");
  // Write and execute permission without read permission: a file inside can still be reached and
  // deleted by its exact name, but the directory cannot be listed, which a wildcard needs.
  fs::permissions(root_ / "Sub", fs::perms::owner_write | fs::perms::owner_exec);
  {
    // The reduced rights last for this block only. Without them a run as root would list the
    // directory in spite of its bits, and the commands would succeed.
    PermissionBitsHold asAnyUser;
    for (const char* line :
         {"del sub\\*.txt", "copy sub\\*.txt dest", "move sub\\*.txt dest", "deltree /y sub\\*"})
      EXPECT_EQ(RunCommand(line), -1);
    // The DEL behind this IF names its file without a wildcard and could delete it, so "kept"
    // below proves that the condition was false. It also adds no fifth message to the four above.
    RunCommand("if exist sub\\*.txt del sub\\a.txt");
  }
  fs::permissions(root_ / "Sub", fs::perms::owner_all);
  EXPECT_EQ(ScreenText(), "Access denied\nAccess denied\nAccess denied\nAccess denied");
  EXPECT_EQ(ReadFile("Sub/a.txt"), "kept");
  EXPECT_EQ(Entries("dest"), (std::set<std::string>{}));
}

TEST_F(InterpreterTest, IfExistAndDel) {
  WriteFile("TEMP.TXT", "listing");
  // The name is found without regard to case, so the lower-case line deletes TEMP.TXT.
  RunCommand("if exist temp.txt del temp.txt");
  EXPECT_FALSE(Exists("TEMP.TXT"));
  RunCommand("if exist temp.txt del temp.txt");  // nothing there: nothing happens, nothing shown
  EXPECT_EQ(ScreenText(), "");

  WriteFile("temp.txt");
  RunCommand("del temp.txt");
  EXPECT_FALSE(Exists("temp.txt"));
  // Without IF EXIST in front, deleting a file that is not there does give a message.
  RunCommand("del temp.txt");
  EXPECT_EQ(ScreenText(), "File not found");

  StartTestConsole();
  for (const char* name : {"a.tmp", "B.TMP", "c.txt", "dir.tmp/inside"}) WriteFile(name);
  RunCommand("del *.tmp >nul");
  EXPECT_EQ(Entries(), (std::set<std::string>{"c.txt", "dir.tmp"}));  // files only
  // A directory named outright is not deleted either, nor are the files in it.
  RunCommand("del dir.tmp >nul");
  EXPECT_TRUE(Exists("dir.tmp/inside"));

  RunCommand("if not exist new md new");
  EXPECT_TRUE(fs::is_directory(root_ / "new"));
  RunCommand("IF EXIST C.TXT DEL C.TXT");
  EXPECT_FALSE(Exists("c.txt"));
  // Only these two lines leave text on the screen, because the failures before them were sent to
  // nul.
  RunCommand("if exist");
  RunCommand("del");
  EXPECT_EQ(ScreenText(), "Syntax error\nRequired parameter missing");
}

TEST_F(InterpreterTest, MdCreatesOneNewDirectory) {
  MakeDir("Patch");
  // The part of the path that exists is matched without regard to case, so "patch" finds Patch;
  // the new directory gets its name as typed.
  RunCommand("md patch\\qc >nul");
  EXPECT_TRUE(fs::is_directory(root_ / "Patch/qc"));
  EXPECT_EQ(ScreenText(), "");
  // The first line names a directory that exists in another case, the second one whose parent is
  // missing, since MD creates no parents, and the third names nothing.
  for (const char* line : {"md PATCH\\QC", "md missing\\qc", "md"}) RunCommand(line);
  EXPECT_EQ(ScreenText(),
            "Unable to create directory\nUnable to create directory\nRequired parameter missing");
  // The redirection hides the message but does not change the outcome: no QC appears beside qc.
  RunCommand("md PATCH\\QC >nul");
  EXPECT_EQ(Entries("Patch"), (std::set<std::string>{"qc"}));
}

// The nine lines of a compilation, as they are built, on a patch whose files carry names in
// both cases; the compiler is a stand-in that records where it ran and writes ../PROGS.DAT.
TEST_F(InterpreterTest, TheCompilationLines) {
  WriteScript("QCCDOS.EXE", "pwd > ../../compiler-ran-in\nprintf progs > ../PROGS.DAT\nexit 3\n");
  WriteScript("cwsdpmi.exe", "exit 0\n");
  for (const char* name : {"Patch/DEFS.QC", "Patch/main.qc", "Patch/PROGS.SRC", "Patch/notes.txt"})
    WriteFile(name, name);
  MakeDir("Patch/maps.qc");  // a directory is not moved with the sources
  // The directory is given in another case than it has on disk, as each of the lines below must
  // cope with.
  const std::string dir = "PATCH";
  EXPECT_EQ(RunCommand(WithName("md ", dir, "\\qc >nul")), -1);
  CommandLineText move;
  // The wildcard belongs to the syntax and is expanded; a "*" that came in through AddName would
  // stand for itself.
  move.AddSyntax("move ").AddName(dir).AddSyntax("\\*.qc ").AddName(dir).AddSyntax("\\qc >nul");
  RunCommand(move);
  move = CommandLineText();
  move.AddSyntax("move ")
      .AddName(dir)
      .AddSyntax("\\progs.src ")
      .AddName(dir)
      .AddSyntax("\\qc >nul");
  RunCommand(move);
  RunCommand(WithName("copy qccdos.exe ", dir, "\\qc >nul"));
  RunCommand(WithName("copy cwsdpmi.exe ", dir, "\\qc >nul"));
  RunCommand(WithName("cd ", dir, "\\qc >nul"));
  EXPECT_EQ(fs::current_path(), root_ / "Patch/qc");
  // Moved and copied files keep the spelling they have on disk, not the one in the command:
  // "qccdos.exe" arrives as QCCDOS.EXE. "*.qc" has matched DEFS.QC as well as main.qc.
  EXPECT_EQ(Entries("Patch/qc"), (std::set<std::string>{"DEFS.QC", "main.qc", "PROGS.SRC",
                                                        "QCCDOS.EXE", "cwsdpmi.exe"}));
  EXPECT_EQ(ReadFile("Patch/qc/DEFS.QC"), "Patch/DEFS.QC");
  EXPECT_EQ(RunCommand("qccdos"), 3);  // the copy kept its execute permission
  // The console is suspended once, for the compiler; the built-in commands before it run without
  // that.
  EXPECT_EQ(TestHost.Suspends, 1);
  // "..." stands for the parent's parent, so this one command leads from Patch/qc back to the
  // root.
  RunCommand("cd...");
  EXPECT_EQ(fs::current_path(), root_);
  RunCommand(WithName("deltree /y ", dir, "\\qc >nul"));
  // PROGS.DAT survives because the compiler wrote it one level above qc. The sources went with qc,
  // into which they had been moved.
  EXPECT_EQ(Entries("Patch"), (std::set<std::string>{"PROGS.DAT", "maps.qc", "notes.txt"}));
  EXPECT_EQ(ReadFile("compiler-ran-in"), (root_ / "Patch/qc").string() + "\n");
  EXPECT_EQ(ScreenText(), "");
}

TEST_F(InterpreterTest, CdChangesTheDirectoryOfTheProgramItself) {
  MakeDir("Game/Patch/qc");
  struct Case {
    const char* Line;
    const char* From;
    const char* To;
    const char* Shown;
  };
  // ".." goes up one level and "..." two, with or without a blank after the command. A directory
  // that does not exist leaves the current one unchanged, and >nul hides only the message.
  for (Case c : {Case{"cd...", "Game/Patch/qc", "Game", ""},
                 {"cd ...", "Game/Patch/qc", "Game", ""},
                 {"cd..", "Game/Patch/qc", "Game/Patch", ""},
                 {"CD ..\\..", "Game/Patch/qc", "Game", ""},
                 {"cd patch\\QC >nul", "Game", "Game/Patch/qc", ""},
                 {"chdir PATCH", "Game", "Game/Patch", ""},
                 {"cd nowhere", "Game", "Game", "Invalid directory"},
                 {"cd nowhere >nul", "Game", "Game", ""}}) {
    StartTestConsole();
    fs::current_path(root_ / c.From);
    RunCommand(c.Line);
    EXPECT_EQ(fs::current_path(), root_ / c.To) << c.Line;
    EXPECT_EQ(ScreenText(), c.Shown) << c.Line;
  }
  StartTestConsole();
  // CD without an operand shows the current directory and stays there. The last case above ended
  // in Game, and the path appears in the host's form.
  RunCommand("cd");
  EXPECT_EQ(ScreenText(), (root_ / "Game").string());
}

// A patch directory that is a link to a directory elsewhere: ".." leads back the way the CD
// came, as on DOS, where a directory has one parent.
TEST_F(InterpreterTest, CdBackThroughALinkReturnsWhereItCameFrom) {
  MakeDir("Game");
  MakeDir("mods/patch-1.0/qc");
  fs::create_directory_symlink(root_ / "mods/patch-1.0", root_ / "Game/Patch");
  // The system itself reports mods/patch-1.0/qc as the current directory, and two levels up from
  // there is mods. Getting back to Game takes a memory of the path by which the CD went in,
  // through the link.
  for (const char* back : {"cd...", "cd ..\\.."}) {
    fs::current_path(root_ / "Game");
    RunCommand(WithName("cd ", "Patch", "\\qc >nul"));
    EXPECT_EQ(fs::current_path(), root_ / "mods/patch-1.0/qc");
    RunCommand(back);
    EXPECT_EQ(fs::current_path(), root_ / "Game") << back;
  }
  // This CD leaves a remembered path through the link, which the direct change of directory on the
  // next line makes out of date. The interpreter has to notice that and not use it.
  RunCommand(WithName("cd ", "Patch", ""));
  fs::current_path(root_ / "mods/patch-1.0/qc");  // moved by other means: ".." is the real parent
  RunCommand("cd..");
  EXPECT_EQ(fs::current_path(), root_ / "mods/patch-1.0");
  EXPECT_EQ(ScreenText(), "");
}

TEST_F(InterpreterTest, Move) {
  // Each file holds its own original path, so the content tells which file ended up under a name.
  for (const char* name : {"src/a.qc", "src/B.QC", "src/keep.txt", "qc/A.QC", "one.txt"})
    WriteFile(name, name);
  MakeDir("qc/b.qc");  // a directory of a source's name is never replaced
  // The wildcard matches two files. a.qc replaces A.QC, which keeps its spelling, while B.QC is
  // stopped by the directory b.qc and stays in src. One failure neither undoes nor prevents the
  // move of the other file.
  RunCommand("move src\\*.qc qc");
  EXPECT_EQ(ScreenText(), "Unable to move");
  EXPECT_EQ(Entries("qc"), (std::set<std::string>{"A.QC", "b.qc"}));
  EXPECT_EQ(ReadFile("qc/A.QC"), "src/a.qc");  // the file in another case is replaced
  EXPECT_EQ(Entries("src"), (std::set<std::string>{"B.QC", "keep.txt"}));

  StartTestConsole();
  // A wildcard may have a plain file as its target when it matches exactly one file; the existing
  // one.txt is replaced.
  RunCommand("move src\\*.txt one.txt");  // one file to a new name
  EXPECT_EQ(ReadFile("one.txt"), "src/keep.txt");
  // With B.QC still there, src now has two files for "*.qc", and these cannot both become
  // "somefile".
  WriteFile("src/c.qc");
  RunCommand("move src\\*.qc somefile");
  RunCommand("move src\\*.none qc");
  RunCommand("move src\\B.QC");
  EXPECT_EQ(
      ScreenText(),
      "Cannot move multiple files to a single file\nFile not found\nRequired parameter missing");
}

TEST_F(InterpreterTest, CopyKeepsThePermissionBits) {
  WriteFile("QCCDOS.EXE", "program");
  // An uncommon mode that differs for owner, group and others, so that copied bits cannot be
  // mistaken for the usual mode of a new file.
  fs::permissions(root_ / "QCCDOS.EXE", static_cast<fs::perms>(0751));
  MakeDir("Patch/qc");
  RunCommand("copy qccdos.exe patch\\qc");
  EXPECT_EQ(ReadFile("Patch/qc/QCCDOS.EXE"), "program");
  EXPECT_EQ(fs::status(root_ / "Patch/qc/QCCDOS.EXE").permissions(), static_cast<fs::perms>(0751));
  RunCommand("copy QCCDOS.EXE renamed.exe >nul");
  EXPECT_EQ(ReadFile("renamed.exe"), "program");
  // Both spellings lead to the same file, and the command has to see that before it opens the
  // target for writing, which would empty the source. The refusal is followed by a count of 0; a
  // missing source gets its message without a count.
  RunCommand("copy qccdos.exe QCCDOS.EXE");
  RunCommand("copy missing.exe patch");
  EXPECT_EQ(ScreenText(),
            "        1 file(s) copied\nFile cannot be copied onto itself\n        0 file(s) "
            "copied\nFile not found");
}

TEST_F(InterpreterTest, DeltreeNeverFollowsALink) {
  WriteFile("outside/keep.txt", "kept");
  WriteFile("Tree/sub/deep/file");
  fs::create_directory_symlink(root_ / "outside", root_ / "Tree/sub/dirlink");
  fs::create_symlink(root_ / "outside/keep.txt", root_ / "Tree/filelink");
  // Removing an entry needs write permission on the directory that holds it. For a user other than
  // root, DELTREE must therefore change this directory's mode before it can delete the file
  // inside.
  fs::permissions(root_ / "Tree/sub/deep", static_cast<fs::perms>(0500));  // read-only inside
  // Here the operand itself is a link: the link goes, and the directory it points to keeps its
  // content.
  fs::create_directory_symlink(root_ / "outside", root_ / "Link");
  RunCommand("deltree /y tree >nul");
  RunCommand("deltree /Y LINK >nul");
  EXPECT_EQ(Entries(), (std::set<std::string>{"outside"}));
  EXPECT_EQ(ReadFile("outside/keep.txt"), "kept");
  EXPECT_EQ(ScreenText(), "");
}

TEST_F(InterpreterTest, DeltreeOfNoNameRemovesNothing) {
  WriteFile("Game/Patch/PROGS.DAT");
  WriteFile("Game/ID1/PAK1.PAK");
  fs::current_path(root_ / "Game");
  // Taken as paths, these names would mean the current directory or its parent, and the deletion
  // would take Game with everything in it. An empty name arises when a directory slot of the
  // program is not filled.
  for (const char* name : {"", ".", ".."}) RunCommand(WithName("deltree /y ", name, " >nul"));
  RunCommand("deltree /y . >nul");
  // From Game, "..." would even be the directory above the test's root.
  RunCommand("deltree /y ... >nul");
  EXPECT_EQ(Entries("Game"), (std::set<std::string>{"ID1", "Patch"}));
  EXPECT_EQ(ScreenText(), "");
  // The same empty name without the redirection shows the reason: it counts as no operand at all.
  RunCommand(WithName("deltree /y ", "", " "));
  EXPECT_EQ(ScreenText(), "Required parameter missing");
}

TEST_F(InterpreterTest, APathFromTheRootIsRefused) {
  // An empty directory name before "\qc" would name the root's qc.
  const fs::path outside = "/qova-root-path-test";
  RunCommand(WithName("md ", "", "\\qova-root-path-test >nul"));
  // The result is noted before the clean-up and checked after it, so that a failing run leaves no
  // directory in the root of the host.
  bool created = fs::exists(outside);
  fs::remove_all(outside);
  EXPECT_FALSE(created);
  WriteFile("Here/x.qc");
  // If the leading backslash were simply dropped, this line would find Here/x.qc and move it up
  // one level. The file still being in its place shows that the path was refused and not read as a
  // relative one.
  RunCommand(WithName("move ", "", "\\Here\\*.qc Here\\.. >nul"));
  EXPECT_TRUE(fs::exists(root_ / "Here/x.qc"));
}

TEST_F(InterpreterTest, DeltreeWithoutYAsksFirst) {
  MakeDir("Patch");
  // The answer is typed ahead, because DELTREE waits for a key inside RunCommand.
  PushText("n");
  RunCommand("deltree patch");
  EXPECT_TRUE(Exists("Patch"));
  // The question shows the name as it is on disk, not as typed, and the key is echoed after it.
  EXPECT_EQ(ScreenText(), "Delete directory \"Patch\" and all its subdirectories? [yn] n");
  PushText("Y");
  RunCommand("deltree patch");
  EXPECT_FALSE(Exists("Patch"));
}

TEST_F(InterpreterTest, RenameGivesADirectoryATypedName) {
  struct Case {
    const char* NewName;
    const char* After;  // the directory's name afterwards
  };
  // "OLD" is allowed because it differs from Old only in case and so meets no other directory,
  // while "OTHER" collides with the existing other. Empty and dot names, names with either
  // separator and names with a control character are refused.
  for (Case c : {Case{"Fresh", "Fresh"},
                 {"with blank", "with blank"},
                 {"OLD", "OLD"},
                 {"x>y&z", "x>y&z"},
                 {"", "Old"},
                 {".", "Old"},
                 {"..", "Old"},
                 {"a/b", "Old"},
                 {"a\\b", "Old"},
                 {"OTHER", "Old"},
                 {"other", "Old"},
                 {"line\nfeed", "Old"}}) {
    StartTestConsole();
    // A successful case leaves the directory under its new name, so everything is removed and
    // built again for the next one.
    for (const std::string& name : Entries()) fs::remove_all(root_ / name);
    WriteFile("Old/QUAKE_C.INF", "description\r\n");
    MakeDir("other");
    RunCommand(WithName("rename ", "old", " ").AddName(c.NewName));
    EXPECT_EQ(Entries(), (std::set<std::string>{c.After, "other"})) << c.NewName;
    EXPECT_EQ(ReadFile(fs::path(c.After) / "QUAKE_C.INF"), "description\r\n");
    bool renamed = std::string(c.After) != "Old";
    EXPECT_EQ(ScreenText(), renamed ? "" : "Duplicate file name or file not found") << c.NewName;
  }
  StartTestConsole();
  // The old name is the empty one here, with a valid new name. The directories are those the last
  // case left.
  RunCommand(WithName("rename ", "", " ").AddName("typed"));  // an empty slot: no name changes
  RunCommand("rename");
  EXPECT_EQ(Entries(), (std::set<std::string>{"Old", "other"}));
  EXPECT_EQ(ScreenText(), "Duplicate file name or file not found\nRequired parameter missing");
}

// Directory names that look like command syntax are acted on as exactly that one directory.
TEST_F(InterpreterTest, NamesAreDataNeverSyntax) {
  for (const char* name : {"a b", "x>y", "a;rm", "$(touch pwned)", "`touch pwned`", "%PATH%", "a|b",
                           "a&b", "q\"uote", "it's", "<b", "a >nul", "*", "..."}) {
    StartTestConsole();
    for (const std::string& entry : Entries()) fs::remove_all(root_ / entry);
    // These are the directories a wrong reading would hit: "a b" split at its blank gives a and b,
    // "x>y" gives x and y, and "a >nul" gives a and nul. They have to be complete at the end of
    // each round.
    for (const char* sibling : {"a", "b", "x", "y", "nul"}) MakeDir(sibling);
    MakeDir(name);
    std::string renamed = std::string(name) + "2";
    RunCommand(WithName("md ", name, "\\qc >nul"));
    EXPECT_TRUE(fs::is_directory(root_ / name / "qc")) << name;
    RunCommand(WithName("cd ", name, "\\qc >nul"));
    EXPECT_EQ(fs::current_path(), root_ / name / "qc") << name;
    // In the syntax "..." means two levels up, from the directory's qc back to the root. This
    // holds also in the round where a directory is itself called "...".
    RunCommand("cd...");
    RunCommand(WithName("rename ", name, " ").AddName(renamed));
    EXPECT_TRUE(fs::is_directory(root_ / renamed / "qc")) << name;
    // The new name still has the special characters in it: "*2" as a wildcard would match names
    // ending in 2, but here it is one directory.
    RunCommand(WithName("deltree /y ", renamed, " >nul"));
    EXPECT_EQ(Entries(), (std::set<std::string>{"a", "b", "x", "y", "nul"})) << name;
    EXPECT_EQ(ScreenText(), "") << name;
  }
}

TEST_F(InterpreterTest, ALineIsCutTo124Characters) {
  // "md " takes 3 of the 124 characters, which leaves 121 of the 130 letters for the name.
  RunCommand("md " + std::string(130, 'x'));
  EXPECT_EQ(Entries(), (std::set<std::string>{std::string(121, 'x')}));
  // The cut falls before the redirection: what is left of it names another file.
  RunCommand("dir /b /ad" + std::string(112, ' ') + ">nul");
  // The command and its blanks fill 122 characters, ">" is the 123rd and "n" the 124th. The "ul"
  // is cut off, so the listing goes to a file called n.
  EXPECT_EQ(ReadFile("n"), std::string(121, 'x') + "\r\n");
}

TEST_F(InterpreterTest, FindFileLooksHereThenAlongTheList) {
  WriteFile("here/id1/pak1.pak");
  WriteFile("games/QUAKE/ID1/PAK1.PAK");
  // A directory with the name of the program, placed in the list ahead of the real one.
  MakeDir("games/dirs/QUAKE.EXE");
  WriteFile("games/bin/quake.exe");
  fs::current_path(root_ / "here");
  const std::string games = (root_ / "games").string();
  struct Case {
    std::string Name, List, Found;
  };
  // The name comes back as it was typed, with its backslash and case, whatever the file is called
  // on disk. A file below the current directory wins over the list and is returned without a
  // directory in front; empty elements of the list are skipped.
  for (const Case& c : {
           Case{"ID1\\PAK1.PAK", "", "ID1\\PAK1.PAK"},  // here: the bare name
           Case{"ID1\\PAK1.PAK", games + "/QUAKE", "ID1\\PAK1.PAK"},
           Case{"QUAKE.EXE", games + "/dirs:" + games + "/bin",
                games + "/bin/QUAKE.EXE"},  // a directory is passed over
           Case{"QUAKE.EXE", games + "/bin/", games + "/bin/QUAKE.EXE"},  // no second "/"
           Case{"QUAKE.EXE", "::" + games + "/bin:", games + "/bin/QUAKE.EXE"},
           Case{"id1\\pak1.pak", games + "/quake", "id1\\pak1.pak"},
           Case{"QUAKE.EXE", games + "/dirs", ""},
           Case{"QUAKE.EXE", "", ""},
           Case{"", games + "/bin", ""},
       }) {
    EXPECT_EQ(FindFile(c.Name, c.List).View(), c.Found) << c.Name << " in " << c.List;
  }
  fs::current_path(root_);
  // From the root there is no id1, so the list decides. The result joins the list's directory, "/"
  // and the typed name; it is not a path the host could open as it stands, because the backslash
  // and the case remain.
  EXPECT_EQ(FindFile("ID1\\PAK1.PAK", games + "/QUAKE").View(), games + "/QUAKE/ID1\\PAK1.PAK");
  // A list element may be relative to the current directory, and it is matched without regard to
  // case but returned as written.
  EXPECT_EQ(FindFile("ID1\\PAK1.PAK", "games/quake").View(), "games/quake/ID1\\PAK1.PAK");
}

TEST_F(InterpreterTest, FindFileTakesAnyFileThatIsNoDirectory) {
  WriteFile(".hidden");
  WriteFile("readonly.dat");
  fs::permissions(root_ / "readonly.dat", static_cast<fs::perms>(0444));
  // Links are judged by what they lead to: a link to a file is found, while a dangling link and a
  // link to a directory are not.
  fs::create_symlink("readonly.dat", root_ / "link.dat");
  fs::create_symlink("missing", root_ / "dangling.dat");
  MakeDir("realdir");
  fs::create_directory_symlink("realdir", root_ / "dirlink");
  for (const char* name : {".HIDDEN", "READONLY.DAT", "Link.Dat"})
    EXPECT_EQ(FindFile(name, "").View(), name);
  for (const char* name : {"dangling.dat", "dirlink", "realdir"})
    EXPECT_EQ(FindFile(name, "").View(), "") << name;
}

TEST_F(InterpreterTest, GetEnvironment) {
  const std::string name31 = "QOVA_TEST_A_NAME_OF_31_CHARACTE";
  ASSERT_EQ(name31.size(), 31u);
  const std::string longValue(300, 'v');
  setenv(name31.c_str(), longValue.c_str(), 1);
  setenv("QOVA_TEST_VALUE", "a b;c", 1);
  EXPECT_EQ(GetEnvironment("qova_test_value"), "a b;c");
  // Only the first 31 characters of a name count. The addition is cut off again, so the lookup
  // arrives at name31.
  EXPECT_EQ(GetEnvironment(name31 + "R_AND_MORE"), longValue);  // the name is cut, the value whole
  // A variable that is not set reads as an empty string.
  EXPECT_EQ(GetEnvironment("QOVA_TEST_ABSENT"), "");
  unsetenv(name31.c_str());
  unsetenv("QOVA_TEST_VALUE");
}

TEST_F(InterpreterTest, ProgramsAreFoundHereThenAlongPathWithTheirSuffixes) {
  const std::string log = (root_ / "ran.log").string();
  // This file has exactly the name asked for in the first PATH directory, yet the search goes on
  // to bin2/TOOL.EXE because the execute permission is missing.
  WriteFile("bin1/tool", "#!/bin/sh\necho bin1 >> '" + log + "'\n");  // not executable: passed over
  WriteScript("bin2/TOOL.EXE", "echo bin2 \"$@\" >> '" + log + "'\nexit 7\n");
  WriteScript("bin2/other.bat", "echo other >> '" + log + "'\n");
  SetPath({"bin1", "bin2"});
  EXPECT_EQ(RunCommand("tool -game x"), 7);
  EXPECT_EQ(RunCommand("OTHER"), 0);
  // The third run finds this file although bin2 still offers a tool: the current directory is
  // searched before PATH, with the suffix matched without regard to case.
  WriteScript("Tool.Com", "echo here >> '" + log + "'\n");
  RunCommand("tool");  // the current directory comes first
  EXPECT_EQ(ReadFile("ran.log"), "bin2 -game x\nother\nhere\n");
  EXPECT_EQ(TestHost.Suspends, 3);
  EXPECT_EQ(ScreenText(), "");
}

TEST_F(InterpreterTest, AProgramReceivesItsArgumentsExactly) {
  // The script writes one bracketed line for each argument, which makes the borders between
  // arguments and the blanks inside them visible.
  WriteScript("bin/QUAKE.EXE", "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > '" +
                                   (root_ / "args").string() + "'\n");
  SetPath({"bin"});
  CommandLineText line;
  line.AddSyntax("quake -game ").AddName("my patch;$(touch pwned)").AddSyntax(" ");
  // AddWords splits at blanks and does nothing else. The double blank gives no empty argument, and
  // quotes, ">", "%" and "|" reach the program as plain characters.
  line.AddWords("+set  x \"1 2\" >out %PATH% |more");
  RunCommand(line);
  EXPECT_EQ(
      ReadFile("args"),
      "[-game]\n[my patch;$(touch pwned)]\n[+set]\n[x]\n[\"1]\n[2\"]\n[>out]\n[%PATH%]\n[|more]\n");
  // No file "out" and no "pwned": neither the interpreter nor a shell acted on the text of the
  // arguments.
  EXPECT_EQ(Entries(), (std::set<std::string>{"args", "bin"}));
  // A name joins the syntax it touches. "x", "a b" and "y" become the one argument "xa by"; only
  // the blank in the tail separates "z".
  RunCommand(WithName("quake x", "a b", "y z"));
  EXPECT_EQ(ReadFile("args"), "[xa by]\n[z]\n");
}

// The player's own program for a command word: it runs in place of the one the search finds,
// with the trailing arguments whole after the line's own; an empty path gives the word back.
TEST_F(InterpreterTest, AProgramInPlaceOfACommandWord) {
  const std::string record =
      "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > '" + (root_ / "args").string() + "'\n";
  // The program the normal search would find. It writes "own", so the content of args tells which
  // of the two ran.
  WriteScript("QUAKE.EXE", "echo own > '" + (root_ / "args").string() + "'\n");
  WriteScript("engines/engine", record);
  SetProgramInPlace("QUAKE", (root_ / "engines/engine").string());
  CommandLineText line;
  line.AddSyntax("quake -game ").AddName("ctf").AddSyntax(" ").AddWords("+map e1m1");
  // The extra arguments are passed on without being split or dropped: "a b" stays one argument,
  // the quotes stay in it, and the empty one arrives as "[]".
  EXPECT_EQ(RunCommandWith(line, ProgramScreen::Own, {"a b", "\"q\" 'x'", ""}).Status, 0);
  EXPECT_EQ(ReadFile("args"), "[-game]\n[ctf]\n[+map]\n[e1m1]\n[a b]\n[\"q\" 'x']\n[]\n");
  EXPECT_EQ(RunCommandWith(CommandLineText("md sub"), ProgramScreen::Text, {"extra"}).Status, -1);
  EXPECT_TRUE(fs::is_directory(root_ / "sub"));  // a built-in command takes none of them

  // A replacement that does not exist is an error. The search does not fall back on QUAKE.EXE,
  // though it is in the current directory.
  SetProgramInPlace("quake", (root_ / "engines/gone").string());
  EXPECT_EQ(RunCommand("QUAKE -game ctf"), -1);
  EXPECT_EQ(ScreenText(), "Bad command or file name");
  SetProgramInPlace("QUAKE", "");
  RunCommand("quake");
  EXPECT_EQ(ReadFile("args"), "own\n");
}

// The host program a name stands for: a name with "/" is that file (from the root), any other
// the first executable regular file of that name along the list.
TEST_F(InterpreterTest, FindHostProgramTakesAPathOrLooksAlongTheList) {
  WriteFile("a/engine", "#!/bin/sh\n");  // not executable: passed over
  MakeDir("b/engine");                   // a directory: passed over
  WriteScript("c/engine", "exit 0\n");
  WriteScript("d/engine", "exit 0\n");
  const std::string list = (root_ / "a").string() + "::" + (root_ / "b").string() + ":" +
                           (root_ / "c").string() + ":" + (root_ / "d").string();
  struct Case {
    std::string Name, Found;
  };
  // The execute permission counts only in the search along the list: "./a/engine" is returned
  // although the file lacks it. A relative path gets the current directory in front. A path that
  // leads to a directory gives an empty result, like a name not found.
  const Case cases[] = {
      {"engine", (root_ / "c/engine").string()},
      {"./a/engine", (root_ / "./a/engine").string()},
      {(root_ / "d/engine").string(), (root_ / "d/engine").string()},
      {"missing", ""},
      {"./b/engine", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(FindHostProgram(c.Name, list), c.Found) << c.Name;
}

TEST_F(InterpreterTest, ProgramOutputFollowsTheRedirection) {
  WriteScript("bin/say", "echo hello\n");
  SetPath({"bin"});
  RunCommand("say >OUT.TXT");
  EXPECT_EQ(ReadFile("OUT.TXT"), "hello\n");
  // ">>" finds OUT.TXT under its other spelling and adds to it, instead of starting a file
  // out.txt.
  RunCommand("say >>out.txt");
  EXPECT_EQ(ReadFile("OUT.TXT"), "hello\nhello\n");
  EXPECT_EQ(RunCommand("say >nul"), 0);
}

TEST_F(InterpreterTest, NothingToRun) {
  WriteFile("notrunnable.exe", "data");
  MakeDir("adir.exe");
  for (const char* line : {"nosuchprogram", "notrunnable", "adir", "nosuchprogram >nul"})
    EXPECT_EQ(RunCommand(line), -1);
  EXPECT_EQ(RunCommand(WithName("", "bin/sh")), -1);  // a Name is never a path
  // Five lines fail and four first lines appear, as the message of the one sent to nul stays off
  // the screen. "Permission denied" belongs to notrunnable, a file that was found; a directory
  // counts as not found.
  EXPECT_EQ(ScreenText(),
            "Bad command or file name\nBad command or file name\nPermission denied\n"
            "Bad command or file name\nBad command or file name");
  // The console must not be suspended when there is nothing to start.
  EXPECT_EQ(TestHost.Suspends, 0);
}

// A program that is found but cannot be started says so, and why, on a second line; the
// program starting itself again ("qova") says it the same way.
TEST_F(InterpreterTest, AFoundProgramThatCannotStartSaysWhy) {
  const char binary[] = "\x01\x02\0\3\0\0\0\n";  // neither ELF nor a script nor DOS
  struct Case {
    std::string bytes;
    fs::perms mode;
    const char* reason;
  } cases[] = {
      {std::string(binary, sizeof binary - 1), fs::perms::owner_all,
       "not a program this system can start"},
      {"echo ran > ran\n", fs::perms::owner_read | fs::perms::owner_write, "Permission denied"},
      {"#!/nonexistent/interpreter\n", fs::perms::owner_all, "No such file or directory"},
  };
  SetPath({"bin"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    WriteFile("bin/QUAKE.EXE", c.bytes);
    fs::permissions(root_ / "bin/QUAKE.EXE", c.mode);
    // Makes "qova" stand for the same file, so that both ways of starting it can be compared
    // against one expected text.
    SetSelfCommand((root_ / "bin/QUAKE.EXE").c_str(), false);
    ClearScreen();
    EXPECT_EQ(RunCommand("quake -game x"), -1);
    const std::string expected = std::string("Bad command or file name\n") + c.reason;
    EXPECT_EQ(ScreenText(), expected);
    if (c.mode != fs::perms::owner_all) continue;  // "qova" passes over a file it cannot run
    ClearScreen();
    EXPECT_EQ(RunCommand("qova"), -1);
    EXPECT_EQ(ScreenText(), expected);
  }
  // The second case contains a shell command that would create this file, so its absence shows
  // that the text was not handed to a shell after the start had failed.
  EXPECT_FALSE(Exists("ran"));
}

TEST_F(InterpreterTest, ExitStatusOfAProgram) {
  WriteScript("bin/killed", "kill -TERM $$\n");
  // The system refuses to start a text file without "#!", so the status 4 shows that the shell was
  // tried afterwards.
  WriteFile("bin/plain", "exit 4\n");  // no "#!" line: run by /bin/sh
  fs::permissions(root_ / "bin/plain", static_cast<fs::perms>(0700));
  // A binary this host cannot run is never read as a script.
  const char binary[] = "\x01\x02\0\3\0\0\0\necho ran > ran\n";
  // After the binary bytes comes a line that a shell would carry out. The missing file "ran" below
  // proves that the fallback for plain scripts was not used here.
  WriteFile("bin/BINPROG", std::string(binary, sizeof binary - 1));
  fs::permissions(root_ / "bin/BINPROG", static_cast<fs::perms>(0700));
  SetPath({"bin"});
  // A program ended by a signal gives 128 plus the signal's number, here 128 + 15 = 143.
  EXPECT_EQ(RunCommand("killed"), 128 + SIGTERM);
  EXPECT_EQ(RunCommand("plain"), 4);
  EXPECT_EQ(RunCommand("binprog"), -1);
  EXPECT_FALSE(Exists("ran"));
  // The list holds the arguments without the program's own name and ends with a null pointer. In
  // place of a list a null pointer is accepted too, as the last call shows.
  const char* arguments[] = {"-c", "exit 5", nullptr};
  EXPECT_EQ(ExecProgram("/bin/sh", arguments), 5);
  EXPECT_EQ(ExecProgram((root_ / "missing").c_str(), nullptr), -1);
}

TEST_F(InterpreterTest, AProgramStartsWithDefaultSignalsAndAnEmptyMask) {
  // With exec, grep takes the place of the shell, so /proc/self/status describes the very process
  // that the interpreter started.
  WriteScript("bin/probe", "exec grep -E '^Sig(Blk|Ign)' /proc/self/status > '" +
                               (root_ / "signals").string() + "'\n");
  SetPath({"bin"});
  struct sigaction ignore {
  }, previous{};
  // An ignored signal and a blocked one are both inherited through fork and exec. The interpreter
  // has to reset them in the child, or the masks read below would not be zero.
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGUSR1, &ignore, &previous);
  sigset_t blocked, previousMask;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR2);
  sigprocmask(SIG_BLOCK, &blocked, &previousMask);
  RunCommand("probe");
  // The test's own process gets its mask and handler back before the check, so that later tests do
  // not run with the changed ones.
  sigprocmask(SIG_SETMASK, &previousMask, nullptr);
  sigaction(SIGUSR1, &previous, nullptr);
  EXPECT_EQ(ReadFile("signals"), "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n");
}

TEST_F(InterpreterTest, QovaStartsThisProgramAgainInTheCurrentDirectory) {
  WriteScript("self", "echo \"$(pwd) $#:$*\" >> '" + (root_ / "self.log").string() + "'\n");
  MakeDir("sub");
  SetSelfCommand((root_ / "self").c_str(), true);
  fs::current_path(root_ / "sub");
  RunCommand("qova");
  fs::current_path(root_);
  // The relative path is given while the root is the current directory. The next line leaves it,
  // and "./self" would no longer lead to the script from sub.
  SetSelfCommand("./self", false);  // kept as an absolute path
  fs::current_path(root_ / "sub");
  RunCommand("QOVA");
  const std::string sub = (root_ / "sub").string();
  // The first start, set up with true, passes the one argument "/o", the second none. Both run in
  // sub, the directory current at the time of the command.
  EXPECT_EQ(ReadFile("self.log"), sub + " 1:/o\n" + sub + " 0:\n");
  EXPECT_EQ(TestHost.Suspends, 2);
}

}  // namespace
