// Text files on real temporary directories: line ends, Ctrl-Z, long lines, names in other
// cases, replacement that keeps the old file when it fails, and the error stop.
#include "platform/files/text_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/process/program_end.h"
#include "tests/console_test_host.h"
#include "tests/test_support.h"

namespace fs = std::filesystem;

namespace {

// Adds the test console to the temporary tree, because a failed file operation reports its error
// on the screen.
class TextFileTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    StartTestConsole();
  }

  // Every line of a file as the program reads it into texts of the given capacity.
  static std::vector<std::string> ReadLines(std::string_view name, std::size_t capacity) {
    TextFile file;
    OpenTextFile(file, name);
    std::vector<std::string> lines;
    std::vector<char> text(capacity);
    // The end is tested before each read, so an empty file, or one starting with Ctrl-Z, gives no
    // lines at all.
    while (!TextFileAtEnd(file)) {
      std::size_t length = 0;
      ReadTextLine(file, text.data(), capacity, length);
      // The text is taken by its length, not up to a null byte.
      lines.emplace_back(text.data(), length);
    }
    CloseTextFile(file);
    return lines;
  }

  // The exit code a file operation ends the program with, or 0 when it returned.
  template <typename Operation>
  static int EndCodeOf(Operation operation) {
    try {
      operation();
    } catch (const ProgramEnd& end) {
      return end.ExitCode;
    }
    return 0;
  }

  // A sorted set makes the comparison independent of the order in which the directory lists its
  // entries.
  std::set<std::string> Entries() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(root_)) names.insert(entry.path().filename());
    return names;
  }
};

using Lines = std::vector<std::string>;

TEST_F(TextFileTest, LineEndsCtrlZAndLongLines) {
  struct Case {
    std::string Bytes;
    std::size_t Capacity;
    Lines Expected;
  };
  const std::string boundary(511,
                             'b');  // its CR is the buffer's last byte, the LF the next one's first
  // CR, LF and CR LF each end one line, but LF CR is two ends: "lf then cr\n\rx" gives the text,
  // an empty line and "x". The Ctrl-Z literal is split before "after", because the hex escape
  // would otherwise take in the letters "af".
  for (const Case& c : {
           Case{"first\r\nsecond\r\n", 60, {"first", "second"}},
           Case{"cr\rlf\ncrlf\r\nlast", 60, {"cr", "lf", "crlf", "last"}},
           Case{"a\r\n\r\nb\n\nc", 60, {"a", "", "b", "", "c"}},
           Case{"lf then cr\n\rx", 60, {"lf then cr", "", "x"}},
           Case{"before\x1a"
                "after\r\nmore\r\n",
                60,
                {"before"}},
           Case{"line\r\n\x1a\r\nhidden", 60, {"line"}},
           Case{"\x1a", 60, {}},
           Case{"", 60, {}},
           Case{"\r\n", 60, {""}},
           Case{"abcdefghij\r\nk", 4, {"abcd", "k"}},
           Case{"exactly8\r\n", 8, {"exactly8"}},
           Case{boundary + "\r\nnext", 600, {boundary, "next"}},
           Case{boundary + "\r", 600, {boundary}},
       }) {
    // Written in upper case and read in lower case, so each case also depends on the look-up
    // ignoring case.
    WriteFile("QUAKE_C.DAT", c.Bytes);
    EXPECT_EQ(ReadLines("quake_c.dat", c.Capacity), c.Expected) << c.Bytes;
  }
}

// The lines a file holds by the rules, byte by byte, for comparison with the buffered reader.
Lines ExpectedLines(const std::string& bytes, std::size_t capacity) {
  Lines lines;
  std::string line;
  bool open = false;  // characters read since the last line end
  for (std::size_t i = 0; i < bytes.size() && bytes[i] != '\x1a'; ++i) {
    char c = bytes[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(line);
      line.clear();
      open = false;
      // Only an LF directly after a CR belongs to the same line end; in "\n\r" both characters
      // count.
      if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    } else {
      // Characters past the capacity are dropped but still mark the line as open. With capacity 1,
      // "ab\r\n\rb" gives "a", "" and "b".
      if (line.size() < capacity) line += c;
      open = true;
    }
  }
  // A last line without a line end counts, but nothing is added after a final one: "a\n" is one
  // line, not two.
  if (open) lines.push_back(line);
  return lines;
}

// Random files of a few buffers each, so line ends fall on every side of a buffer's edge.
TEST_F(TextFileTest, RandomFilesReadAsTheRulesSay) {
  // The fixed seed gives the same files on every run, so a failing round can be repeated.
  std::mt19937 random(77);
  // Four of the six characters are line ends, which makes empty lines and adjacent CR and LF
  // frequent.
  const std::string alphabet = "ab\r\n\r\n";
  for (int round = 0; round < 300; ++round) {
    std::string bytes;
    for (std::size_t n = random() % 1600; n > 0; --n) bytes += alphabet[random() % alphabet.size()];
    // One character by count: GCC 12 at -O3 reports a false -Wrestrict for insert(pos, "\x1a").
    if (random() % 4 == 0) bytes.insert(random() % (bytes.size() + 1), 1, '\x1a');
    // From 1 to 600, so a capacity may be far below or above a line's length but is never zero.
    std::size_t capacity = 1 + random() % 600;
    WriteFile("temp.txt", bytes);
    ASSERT_EQ(ReadLines("temp.txt", capacity), ExpectedLines(bytes, capacity)) << "round " << round;
  }
}

TEST_F(TextFileTest, AVeryLongLineKeepsItsFirstCharacters) {
  // The line is over 4 MiB and eight characters are kept: "start" and three x. The reader must
  // still skip the rest to find "second".
  std::string bytes = "start" + std::string(4 << 20, 'x') + "\r\nsecond\r\n";
  WriteFile("temp.txt", bytes);
  EXPECT_EQ(ReadLines("TEMP.TXT", 8), (Lines{"startxxx", "second"}));
}

TEST_F(TextFileTest, ReadsIntoAFixedText) {
  WriteFile("Patch/Quake_C.Inf",
            "A patch with a description longer than sixty characters, cut off here\r\n");
  TextFile file;
  OpenTextFile(file, "PATCH\\QUAKE_C.INF");
  TypedText description;
  ReadTextLine(file, description);
  // The text keeps 60 characters, ending with "cut"; the remainder of the line must not turn up in
  // the next read.
  EXPECT_EQ(description.View(), "A patch with a description longer than sixty characters, cut");
  ReadTextLine(file, description);
  EXPECT_TRUE(description.Empty());  // at the end the text becomes empty
  EXPECT_TRUE(TextFileAtEnd(file));
  CloseTextFile(file);
}

// Lines as the files people write are read: UTF-8 lines decoded to code page 437, all
// others kept as bytes.
TEST_F(TextFileTest, DecodedLinesTakeUtf8AsUtf8AndEverythingElseAsCodePage437) {
  struct Case {
    const char* Title;
    std::string Bytes;
    std::size_t Capacity;
    Lines Expected;
  };
  // 0x82 is é in code page 437. In UTF-8 it takes two bytes, so the 70 below are 140 bytes but 70
  // characters.
  const std::string sixtyE(60, '\x82');
  std::string manyE;
  for (int i = 0; i < 70; ++i) manyE += "\xC3\xA9";
  // 509 characters and CR LF make 511 bytes, so C3 is byte 512, the last in the buffer, and A9 the
  // first of the next.
  const std::string edge(509, 'x');  // with its CR LF, the next line's é straddles the buffer
  // A line is decoded only if all of it is valid UTF-8; one bad sequence keeps every byte, even
  // the valid é after a surrogate. This is settled before the cut to capacity: 70 é and an FF give
  // the first 60 raw bytes, which is 30 undecoded é.
  for (const Case& c : {
           // A character the code page lacks becomes "?" or a look-alike. The note and the two
           // inverse shapes also become "?", as their codes 0x0D, 0x08 and 0x0A are control
           // characters. The right arrow gives 0x10, not its own code 0x1A, which is Ctrl-Z.
           Case{"accented Latin", "caf\xC3\xA9 cr\xC3\xA8me\r\n", 60, {"caf\x82 cr\x8Ame"}},
           Case{"box drawing",
                "\xE2\x94\x80\xE2\x94\xA4 box \xE2\x95\x90",
                60,
                {"\xC4\xB4 box \xCD"}},
           Case{"not in the code page",
                "5 \xE2\x82\xAC, \xE4\xB8\xAD, \xF0\x9F\x98\x80",
                60,
                {"5 ?, ?, ?"}},
           Case{
               "look-alikes", "\xCE\xB2 \xE2\x80\xA2 a \xE2\x86\x92 b", 60, {"\xE1 \xF9 a \x10 b"}},
           Case{"glyphs of controls",
                "\xE2\x99\xAA\xE2\x97\x98\xE2\x97\x99\xE2\x98\xBA",
                60,
                {"???\x01"}},
           Case{"byte order mark",
                "\xEF\xBB\xBF"
                "caf\xC3\xA9\r\nnext",
                60,
                {"caf\x82", "next"}},
           Case{"code page 437",
                "caf\x82 cr\x8Ame \xC4\xB4\xCD\r\n",
                60,
                {"caf\x82 cr\x8Ame \xC4\xB4\xCD"}},
           Case{"ASCII", "plain\ttext\r\n", 60, {"plain\ttext"}},
           Case{"cut sequence", "caf\xC3 x", 60, {"caf\xC3 x"}},
           Case{"sequence cut by the line end", "caf\xC3\r\n\xA9", 60, {"caf\xC3", "\xA9"}},
           Case{"overlong", "\xC0\xAF \xE0\x80\xAF", 60, {"\xC0\xAF \xE0\x80\xAF"}},
           Case{"surrogate", "\xED\xA0\x80\xC3\xA9", 60, {"\xED\xA0\x80\xC3\xA9"}},
           Case{"above U+10FFFF", "\xF4\x90\x80\x80\xC3\xA9", 60, {"\xF4\x90\x80\x80\xC3\xA9"}},
           Case{"each line decides", "caf\xC3\xA9\r\ncaf\x82\r\n", 60, {"caf\x82", "caf\x82"}},
           Case{"capacity counts characters", manyE + "\r\n", 60, {sixtyE}},
           Case{"a bad byte past the capacity", manyE + "\xFF\r\n", 60, {manyE.substr(0, 60)}},
           Case{"across the buffer's edge",
                edge + "\r\n\xC3\xA9t\xC3\xA9\r\n",
                600,
                {edge, "\x82t\x82"}},
       }) {
    WriteFile("QUAKE_C.INF", c.Bytes);
    TextFile file;
    OpenTextFile(file, "quake_c.inf");
    Lines lines;
    std::vector<char> text(c.Capacity);
    std::vector<char> scratch(c.Capacity);
    // Each line is judged by itself, so one file can mix UTF-8 and code page lines.
    while (!TextFileAtEnd(file)) {
      std::size_t length = 0;
      ReadDecodedLine(file, text.data(), scratch.data(), c.Capacity, length);
      lines.emplace_back(text.data(), length);
    }
    CloseTextFile(file);
    EXPECT_EQ(lines, c.Expected) << c.Title;
  }
}

TEST_F(TextFileTest, WritingEndsLinesInCrLf) {
  WriteTextFile("quake_c.dat", {"// parameters", "-nosound +map e1m1"});
  EXPECT_EQ(ReadFile("quake_c.dat"), "// parameters\r\n-nosound +map e1m1\r\n");
  // No lines means no bytes, not a lone CR LF.
  WriteTextFile("empty.dat", {});
  EXPECT_EQ(ReadFile("empty.dat"), "");
}

TEST_F(TextFileTest, ReplacingKeepsTheSpellingAndPermissionsOfTheOldFile) {
  WriteFile("Patch/QUAKE_C.INF", "old\r\n");
  // 0640 differs from the 0644 a new file gets under the common umask 022, so finding it again
  // shows that the old mode was carried over.
  fs::permissions(root_ / "Patch/QUAKE_C.INF", static_cast<fs::perms>(0640));
  WriteTextFile("patch\\quake_c.inf", {"new description"});
  EXPECT_EQ(ReadFile("Patch/QUAKE_C.INF"), "new description\r\n");
  EXPECT_EQ(fs::status(root_ / "Patch/QUAKE_C.INF").permissions(), static_cast<fs::perms>(0640));
  // The whole directory is listed because a leftover could have any name.
  std::set<std::string> inPatch;
  for (const auto& entry : fs::directory_iterator(root_ / "Patch"))
    inPatch.insert(entry.path().filename());
  EXPECT_EQ(inPatch,
            (std::set<std::string>{"QUAKE_C.INF"}));  // no second spelling, no temporary file
}

// A write that cannot complete (the file-size limit stands for a full disk and stops root as
// well) leaves the old file as it was and no temporary file beside it.
TEST_F(TextFileTest, AFailedReplacementKeepsTheOldFile) {
  WriteFile("quake_c.dat", "old contents\r\n");
  const std::string big(4096, 'p');
  int code = ExitCodeWithoutRoomToWrite([&] { WriteTextFile("QUAKE_C.DAT", {big}); });
  // The size limit makes the write fail with EFBIG, which maps to 31; a disk that is really full
  // gives ENOSPC and 39.
  EXPECT_EQ(code, 31);
  EXPECT_EQ(ReadFile("quake_c.dat"), "old contents\r\n");
  EXPECT_EQ(Entries(), (std::set<std::string>{"quake_c.dat"}));
  EXPECT_EQ(RowTextTrimmed(1), " File error 31: general failure.");
}

TEST_F(TextFileTest, AReadOnlyDirectoryKeepsTheOldFile) {
  // Root may write whatever the mode bits say, so the failure would not occur.
  if (geteuid() == 0) GTEST_SKIP() << "permission bits do not stop root";
  WriteFile("ro/quake_c.dat", "old\r\n");
  fs::permissions(root_ / "ro", static_cast<fs::perms>(0555));
  int code = EndCodeOf([] { WriteTextFile("ro\\quake_c.dat", {"new"}); });
  // Write permission comes back before the checks, since the file cannot be removed from the
  // directory without it.
  fs::permissions(root_ / "ro", fs::perms::owner_all);
  EXPECT_EQ(code, 5);
  EXPECT_EQ(ReadFile("ro/quake_c.dat"), "old\r\n");
  EXPECT_EQ(RowTextTrimmed(1), " File error 5: access denied.");
}

TEST_F(TextFileTest, AFailedOperationEndsTheProgramWithItsNumber) {
  MakeDir("adir");
  struct Case {
    // A plain function pointer is enough, as the lambdas capture nothing.
    void (*Operation)();
    int Code;
    const char* Report;
  };
  // A missing file in an existing directory must give 2 and a missing directory 3, although
  // opening either fails with ENOENT on the host.
  for (Case c :
       {Case{[] {
               TextFile f;
               OpenTextFile(f, "missing.txt");
             },
             2, " File error 2: file not found."},
        {[] {
           TextFile f;
           OpenTextFile(f, "NOWHERE\\quake_c.inf");
         },
         3, " File error 3: path not found."},
        {[] {
           TextFile f;
           OpenTextFile(f, "ADIR");
         },
         5, " File error 5: access denied."},
        {[] { WriteTextFile("nowhere\\quake_c.inf", {"x"}); }, 3, " File error 3: path not found."},
        {[] { WriteTextFile("adir", {"x"}); }, 5, " File error 5: access denied."},
        {[] {
           TextFile f;
           CloseTextFile(f);
         },
         6, " File error 6: invalid handle."}}) {
    // A fresh console for each case puts the report on row 1 again; the cursor on row 2 shows that
    // the report ended its line.
    StartTestConsole();
    EXPECT_EQ(EndCodeOf(c.Operation), c.Code) << c.Report;
    EXPECT_EQ(RowTextTrimmed(1), c.Report);
    EXPECT_EQ(Screen.CursorRow, 2);
  }
  // The failed write to "adir" must not have replaced the directory with a file.
  EXPECT_TRUE(fs::is_directory(root_ / "adir"));
}

TEST(DosErrorNumberTest, HostErrorsMapToDosNumbers) {
  struct Case {
    int HostError, Number;
  };
  // Several host errors share a number: no permission, a read-only file system and a directory in
  // place of a file are all 5. The mapping sees the error alone, so ENOENT is 2 here.
  for (Case c : {Case{ENOENT, 2},
                 {ENOTDIR, 3},
                 {EMFILE, 4},
                 {ENFILE, 4},
                 {EACCES, 5},
                 {EPERM, 5},
                 {EROFS, 5},
                 {EISDIR, 5},
                 {EBADF, 6},
                 {ENOMEM, 8},
                 {ENOSPC, 39},
                 {EEXIST, 80},
                 {EIO, 31},
                 {EFBIG, 31}}) {
    EXPECT_EQ(DosErrorNumber(c.HostError), c.Number) << c.HostError;
  }
}

}  // namespace
