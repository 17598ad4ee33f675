// The key decoder: tables of {bytes, keys} by terminal family. Every row is fed whole and
// again byte by byte (as a slow line delivers it), each time followed by the waits running
// out. Timed rows give each piece of bytes the millisecond it arrives at; between pieces the
// decoder is told the time at each deadline it names before the next piece, as the terminal
// host does (bytes that come at a deadline count as in time).
#include "platform/console/key_decoder.h"

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <term.h>

namespace {

KeyPress Ext(std::uint8_t code) { return KeyPress{code, true}; }
KeyPress Chr(std::uint8_t code) { return KeyPress{code, false}; }
// The key as it comes in a paste.
KeyPress Pasted(KeyPress key) {
  key.Pasted = true;
  return key;
}

std::string Describe(const std::vector<KeyPress>& keys) {
  std::string text;
  for (KeyPress key : keys)
    text += (key.Extended ? " ext " : " ") + std::to_string(key.Code) + (key.Pasted ? "p" : "");
  return text.empty() ? " (none)" : text;
}

std::vector<KeyPress> TakeAll(KeyDecoder& decoder) {
  std::vector<KeyPress> keys;
  while (std::optional<KeyPress> key = TakeKey(decoder)) keys.push_back(*key);
  return keys;
}

struct KeyCase {
  std::string Bytes;
  std::vector<KeyPress> Keys;
};

class KeyDecoderTest : public ::testing::Test {
 protected:
  void SetUp() override { AddStandardKeys(decoder_); }

  // Feeds the bytes whole, then byte by byte, each followed by a timeout, and checks both
  // give the keys.
  void ExpectKeys(const std::vector<KeyCase>& cases) {
    for (const KeyCase& c : cases) {
      KeyDecoder whole = decoder_;
      FeedBytes(whole, c.Bytes, 0);
      FeedTimeout(whole);
      EXPECT_EQ(Describe(TakeAll(whole)), Describe(c.Keys)) << "whole: " << Printable(c.Bytes);
      KeyDecoder split = decoder_;
      for (char byte : c.Bytes) FeedBytes(split, std::string(1, byte), 0);
      FeedTimeout(split);
      EXPECT_EQ(Describe(TakeAll(split)), Describe(c.Keys)) << "split: " << Printable(c.Bytes);
    }
  }

  static std::string Printable(const std::string& bytes) {
    std::string text;
    for (char c : bytes) text += c == '\033' ? std::string("\\e") : std::string(1, c);
    return text.size() > 60 ? text.substr(0, 60) + "..." : text;
  }

  KeyDecoder decoder_;
};

TEST_F(KeyDecoderTest, SingleBytes) {
  ExpectKeys({
      {"a", {Chr('a')}},
      {"Q", {Chr('Q')}},
      {" ", {Chr(' ')}},
      {"\r", {Chr(13)}},
      {"\n", {Chr(13)}},
      {"\x7f", {Chr(8)}},
      {"\b", {Chr(8)}},
      {"\t", {Chr(9)}},
      {"\x01", {Chr(1)}},                // Ctrl-A
      {"\x13", {Chr(19)}},               // Ctrl-S arrives: flow control is off
      {"\x1a", {Chr(26)}},               // Ctrl-Z
      {"\x1c", {Chr(28)}},               // Ctrl-\ .
      {std::string(1, '\0'), {Ext(3)}},  // Ctrl-@
      {"ab\r", {Chr('a'), Chr('b'), Chr(13)}},
  });
}

TEST_F(KeyDecoderTest, XtermAndTmuxForms) {
  ExpectKeys({
      {"\033[A", {Ext(72)}},   {"\033[B", {Ext(80)}},    {"\033[C", {Ext(77)}},
      {"\033[D", {Ext(75)}},   {"\033[H", {Ext(71)}},    {"\033[F", {Ext(79)}},
      {"\033OA", {Ext(72)}},   {"\033OB", {Ext(80)}},    {"\033OC", {Ext(77)}},
      {"\033OD", {Ext(75)}},   {"\033OH", {Ext(71)}},    {"\033OF", {Ext(79)}},
      {"\033OP", {Ext(59)}},   {"\033OQ", {Ext(60)}},    {"\033OR", {Ext(61)}},
      {"\033OS", {Ext(62)}},   {"\033[15~", {Ext(63)}},  {"\033[17~", {Ext(64)}},
      {"\033[21~", {Ext(68)}}, {"\033[23~", {Ext(133)}}, {"\033[24~", {Ext(134)}},
      {"\033[1~", {Ext(71)}},  {"\033[2~", {Ext(82)}},   {"\033[3~", {Ext(83)}},
      {"\033[4~", {Ext(79)}},  {"\033[5~", {Ext(73)}},   {"\033[6~", {Ext(81)}},
      {"\033[Z", {Ext(15)}},   {"\033OM", {Chr(13)}},
  });
}

TEST_F(KeyDecoderTest, XtermModifierForms) {
  ExpectKeys({
      {"\033[1;2P", {Ext(84)}},
      {"\033[1;2S", {Ext(87)}},
      {"\033[15;2~", {Ext(88)}},
      {"\033[21;2~", {Ext(93)}},
      {"\033[1;5P", {Ext(94)}},
      {"\033[21;5~", {Ext(103)}},
      {"\033[1;3P", {Ext(104)}},
      {"\033[21;3~", {Ext(113)}},
      {"\033[1;5D", {Ext(115)}},
      {"\033[1;5C", {Ext(116)}},
      {"\033[1;2A", {Ext(72)}},
      {"\033[1;5A", {Ext(141)}},
      {"\033[1;5H", {Ext(119)}},
      {"\033[1;5F", {Ext(117)}},
      {"\033[5;5~", {Ext(132)}},
      {"\033[6;5~", {Ext(118)}},
      {"\033[1;3B", {Ext(160)}},
      {"\033[3;5~", {Ext(147)}},
  });
}

TEST_F(KeyDecoderTest, Vt220RxvtAndLinuxConsoleForms) {
  ExpectKeys({
      {"\033[11~", {Ext(59)}},
      {"\033[14~", {Ext(62)}},
      {"\033[7~", {Ext(71)}},
      {"\033[8~", {Ext(79)}},
      {"\033[[A", {Ext(59)}},
      {"\033[[B", {Ext(60)}},
      {"\033[[E", {Ext(63)}},
      {"\033[20~", {Ext(67)}},
  });
}

TEST_F(KeyDecoderTest, Utf8CharactersThroughTheCodePage) {
  ExpectKeys({
      {"é", {Chr(130)}},
      {"ü", {Chr(129)}},
      {"─", {Chr(196)}},
      {"■", {Chr(254)}},
      {"aéb", {Chr('a'), Chr(130), Chr('b')}},
      {"€", {}},              // not in the code page
      {"☺", {}},              // the code page's glyph for Ctrl-A, not a typed character
      {"\xC3", {}},           // cut short
      {"\xA9x", {Chr('x')}},  // a stray continuation byte
      {"\xC3x", {Chr('x')}},  // a lead byte without its continuation
  });
}

TEST_F(KeyDecoderTest, HighBytesIgnoredWithoutUtf8) {
  decoder_.Utf8 = false;
  ExpectKeys({{"\xC3\xA9z", {Chr('z')}}});
}

// ESC before a key is Alt with that key, as a terminal sends Alt (meta sends escape): the
// PC's scan codes, shifted characters by the key that types them.
TEST_F(KeyDecoderTest, AltKeys) {
  ExpectKeys({
      {"\033", {Chr(27)}},
      {"a\033", {Chr('a'), Chr(27)}},
      {"\033h", {Ext(35)}},  // Alt+H: 0 and 35, which names no command
      {"\033H", {Ext(35)}},
      {"\033q", {Ext(16)}},
      {"\033p", {Ext(25)}},
      {"\033a", {Ext(30)}},
      {"\033l", {Ext(38)}},
      {"\033z", {Ext(44)}},
      {"\033m", {Ext(50)}},
      {"\0331", {Ext(120)}},
      {"\033!", {Ext(120)}},
      {"\0330", {Ext(129)}},
      {"\033-", {Ext(130)}},
      {"\033+", {Ext(131)}},
      {"\033{", {Ext(26)}},
      {"\033}", {Ext(27)}},
      {"\033;", {Ext(39)}},
      {"\033\"", {Ext(40)}},
      {"\033`", {Ext(41)}},
      {"\033\\", {Ext(43)}},
      {"\033|", {Ext(43)}},
      {"\033,", {Ext(51)}},
      {"\033>", {Ext(52)}},
      {"\033/", {Ext(53)}},
      {"\033 ", {Chr(' ')}},    // Alt+Space types a space on the PC
      {"\033\x7f", {Ext(14)}},  // Alt+Backspace
      {"\033\b", {Ext(14)}},
      {"\033\r", {Ext(28)}},   // Alt+Enter
      {"\033\t", {Ext(165)}},  // Alt+Tab
      {"\033\033", {Ext(1)}},  // Alt+Escape
      {"\033\033\033", {Ext(1), Chr(27)}},
      {"\033\033[A", {Ext(152)}},    // rxvt's Alt+Up: ESC before the key's sequence
      {"\033\033[15~", {Ext(108)}},  // Alt+F5
      {"\033\033[1;5A", {}},         // Alt+Ctrl+Up: no PC key
      {"\033[1;3A", {Ext(152)}},     // xterm's Alt+Up
      {"\033\x01", {}},              // Ctrl+Alt+A: no PC key
      {"\033é", {}},                 // Alt with an upper-half character: none either
      {"\033hq", {Ext(35), Chr('q')}},
      {"\033\033x", {Ext(1), Chr('x')}},
  });
}

TEST_F(KeyDecoderTest, LoneEscapeWaitsForTheEscapeTime) {
  FeedBytes(decoder_, "\033", 1000);
  EXPECT_TRUE(WaitingForMore(decoder_));
  EXPECT_EQ(KeyDeadline(decoder_), 1050);
  FeedTime(decoder_, 1049);
  EXPECT_EQ(TakeKey(decoder_), std::nullopt);
  FeedTime(decoder_, 1050);
  EXPECT_FALSE(WaitingForMore(decoder_));
  EXPECT_EQ(KeyDeadline(decoder_), std::nullopt);
  EXPECT_EQ(Describe(TakeAll(decoder_)), Describe({Chr(27)}));
  FeedBytes(decoder_, "\033[1", 2000);  // a begun sequence waits longer
  EXPECT_EQ(KeyDeadline(decoder_), 2500);
}

// A piece of input and the millisecond it arrives at.
struct Piece {
  long long AtMs;
  std::string Bytes;
};
struct TimedCase {
  int EscapeTimeMs;
  std::vector<Piece> Pieces;
  std::vector<KeyPress> Keys;
};

TEST_F(KeyDecoderTest, KeysSplitAcrossReads) {
  const std::string click = std::string("\033[M ") + char(32 + 68) + char(32 + 5);
  const std::vector<TimedCase> cases = {
      // An arrow split after its Escape decodes up to the Escape time; past it the key is
      // Escape and the rest of the arrow is dropped.
      {50, {{0, "\033"}, {10, "[A"}}, {Ext(72)}},
      {50, {{0, "\033"}, {40, "[A"}}, {Ext(72)}},
      {50, {{0, "\033"}, {50, "[A"}}, {Ext(72)}},
      {50, {{0, "\033"}, {60, "[A"}}, {Chr(27)}},
      {50, {{0, "\033"}, {100, "OA"}}, {Chr(27)}},
      {50, {{0, "\033"}, {100, "["}, {110, "1;5A"}}, {Chr(27)}},
      {50, {{0, "\033"}, {100, "]11;rgb:0/0/0\a"}}, {Chr(27)}},
      {50, {{0, "\033"}, {60, "[A"}, {70, "q"}}, {Chr(27), Chr('q')}},
      {50, {{0, "\033"}, {600, "[A"}}, {Chr(27), Chr('['), Chr('A')}},  // half a second on
      // A begun sequence waits for its next byte for half a second: never an Escape and
      // loose letters.
      {50, {{0, "\033O"}, {10, "A"}}, {Ext(72)}},
      {50, {{0, "\033O"}, {60, "A"}}, {Ext(72)}},
      {50, {{0, "\033O"}, {100, "A"}}, {Ext(72)}},
      {50, {{0, "\033[1;5"}, {60, "A"}}, {Ext(141)}},
      {50, {{0, "\033[1;5"}, {100, "A"}}, {Ext(141)}},
      {50, {{0, "\033["}, {40, "1;"}, {100, "5"}, {160, "A"}}, {Ext(141)}},
      {50, {{0, "\033O"}, {600, "A"}}, {Chr('A')}},  // stopped too long: dropped
      {50, {{0, "\033]11;rgb:0000/"}, {80, "0000/0000\033"}, {140, "\\q"}}, {Chr('q')}},
      {50, {{0, "\033[M"}, {70, " !"}, {90, "!q"}}, {Chr('q')}},
      {50, {{0, click.substr(0, 4)}, {60, click.substr(4)}}, {}},
      // ESC and a printable byte within the Escape time are an Alt key, later two keys.
      {50, {{0, "\033"}, {10, "h"}}, {Ext(35)}},
      {50, {{0, "\033"}, {40, "h"}}, {Ext(35)}},
      {50, {{0, "\033"}, {60, "h"}}, {Chr(27), Chr('h')}},
      {50, {{0, "\033"}, {100, "h"}}, {Chr(27), Chr('h')}},
      {50, {{0, "\033\033"}, {60, "[A"}}, {Ext(1)}},
      // ESCDELAY sets the Escape time.
      {200, {{0, "\033"}, {100, "[A"}}, {Ext(72)}},
      {200, {{0, "\033"}, {100, "h"}}, {Ext(35)}},
      {200, {{0, "\033"}, {250, "h"}}, {Chr(27), Chr('h')}},
      {0, {{0, "\033h"}}, {Ext(35)}},
      {0, {{0, "\033"}, {1, "h"}}, {Chr(27), Chr('h')}},
      {0, {{0, "\033"}, {1, "[A"}}, {Chr(27)}},
      {2000, {{0, "\033O"}, {1500, "A"}}, {Ext(72)}},
  };
  for (const TimedCase& c : cases) {
    KeyDecoder decoder = decoder_;
    decoder.EscapeTimeMs = c.EscapeTimeMs;
    std::string timeline;
    for (const Piece& piece : c.Pieces) {
      for (std::optional<long long> end = KeyDeadline(decoder); end && *end < piece.AtMs;
           end = KeyDeadline(decoder))
        FeedTime(decoder, *end);
      FeedBytes(decoder, piece.Bytes, piece.AtMs);
      timeline += ' ';
      timeline += std::to_string(piece.AtMs) + ":" + Printable(piece.Bytes);
    }
    FeedTimeout(decoder);
    EXPECT_EQ(Describe(TakeAll(decoder)), Describe(c.Keys))
        << "ESCDELAY " << c.EscapeTimeMs << ", at" << timeline;
  }
}

TEST_F(KeyDecoderTest, EscapeTimeFromEscdelay) {
  const std::vector<std::pair<const char*, int>> cases = {
      {nullptr, 50}, {"", 50},    {"0", 0},   {"10", 10},   {"250", 250},        {"1000", 1000},
      {"0x20", 32},  {"abc", 50}, {"-5", 50}, {"12ms", 50}, {"99999999999", 50},
  };
  for (const auto& [value, expected] : cases)
    EXPECT_EQ(EscapeTimeFromEnvironment(value), expected) << (value ? value : "(unset)");
}

TEST_F(KeyDecoderTest, UnknownSequencesAreSwallowedWhole) {
  ExpectKeys({
      {"\033[99~", {}},
      {"\033[1;7A", {}},      // Ctrl+Alt+Up: no PC key
      {"\033[?1;2c", {}},     // a device attributes answer
      {"\033[27;5;13~", {}},  // xterm modifyOtherKeys
      {"\033Oz", {}},
      {"\033[[Z", {}},
      {"\033[99~q", {Chr('q')}},
      {"\033[12;", {}},  // unfinished when the wait runs out: dropped
      {"\033[", {}},
      {"\033O", {}},
      {"\033[1\r", {Chr(13)}},  // broken off by a byte that cannot be in a sequence
      // a finished one keeps what follows it in the same read (a paste after the key)
      {"\033[1;7A" + std::string(40, 'q'), std::vector<KeyPress>(40, Chr('q'))},
      // longer than any key, however long
      {"\033[" + std::string(40, '1') + "Aq", {Chr('q')}},
      {"\033[" + std::string(5000, ';') + "mq", {Chr('q')}},
      {"\033[>" + std::string(100, '9') + " qx", {Chr('x')}},
  });
}

// What a terminal sends without a key: replies to queries (perhaps another program's, late),
// mouse reports, focus and paste marks.
TEST_F(KeyDecoderTest, TerminalRepliesAndMouseReportsAreSwallowedWhole) {
  const std::string click = std::string("\033[M ") + char(32 + 68) + char(32 + 5);
  ExpectKeys({
      {"\033]11;rgb:ffff/ffff/ffff\033\\q", {Chr('q')}},  // OSC, ended by ST
      {"\033]10;rgb:0000/0000/0000\aq", {Chr('q')}},      // and by BEL
      {"\033]52;c;" + std::string(3000, 'A') + "\aq", {Chr('q')}},
      {"\033P1$r0;1m\033\\q", {Chr('q')}},  // DCS (DECRQSS)
      {"\033P>|xterm(367)\033\\", {}},
      {"\033P1+r6b75=1b5b41\033\\", {}},    // XTGETTCAP
      {"\033_Gi=1;OK\033\\q", {Chr('q')}},  // APC
      {"\033^privacy\033\\", {}},           // PM
      {"\033Xstring\033\\", {}},            // SOS
      {"\033]abc\033[A", {Ext(72)}},        // an Escape in a string begins a new sequence
      {"\033]abc\x18q", {Chr('q')}},        // CAN cancels it
      {"\033]abc", {}},                     // unfinished when the wait runs out
      {"\033[M !!q", {Chr('q')}},           // X10 mouse: press at 1,1
      {click, {}},                          // a click at column 68
      {"\033[Ma!!", {}},                    // the wheel
      {"\033[M \xff\xff", {}},              // far right and down
      {"\033[<0;68;5M\033[<0;68;5m", {}},   // SGR mouse, press and release
      {"\033[<64;10;5M", {}},
      {"\033[32;68;5M", {}},                                           // urxvt mouse
      {"\033[I\033[O", {}},                                            // focus in and out
      {"\033[200~hi\033[201~", {Pasted(Chr('h')), Pasted(Chr('i'))}},  // paste marks
  });
}

// Key strings from a terminal description replace the built-in ones; terminfo numbers
// function keys 13-24 as Shift, 25-36 as Ctrl and 49-60 as Alt.
// Between the bracketed-paste marks every key is marked as pasted, whatever it is; the marks
// themselves give no key, and the keys after the end mark are typed again.
TEST_F(KeyDecoderTest, KeysBetweenThePasteMarksArePasted) {
  ExpectKeys({
      {"\033[200~dy\033[201~", {Pasted(Chr('d')), Pasted(Chr('y'))}},
      {"a\033[200~b\033[201~c", {Chr('a'), Pasted(Chr('b')), Chr('c')}},
      {"\033[200~\r\n\t\x7f\033[201~",
       {Pasted(Chr(13)), Pasted(Chr(13)), Pasted(Chr(9)), Pasted(Chr(8))}},
      {"\033[200~\033[A\033OB\033[3~\033[201~",
       {Pasted(Ext(72)), Pasted(Ext(80)), Pasted(Ext(83))}},
      {"\033[200~caf\xc3\xa9\033[201~",
       {Pasted(Chr('c')), Pasted(Chr('a')), Pasted(Chr('f')), Pasted(Chr(130))}},
      {"\033[200~x\033[201~\033[A", {Pasted(Chr('x')), Ext(72)}},
      {"\033[200~\033[200~x\033[201~y", {Pasted(Chr('x')), Chr('y')}},  // a second start
      {"\033[201~z", {Chr('z')}},                                       // an end alone
      {"\033[200~", {}},
      {"\033[202~q", {Chr('q')}},  // another number is an unknown sequence
  });
}

TEST_F(KeyDecoderTest, TerminfoKeyStrings) {
  static const std::map<std::string, std::string> strings = {
      {"kcuu1", "\033[Xu"}, {"kf1", "\033[Xa"},  {"kf13", "\033[23~"},
      {"kf25", "\033[11^"}, {"kf49", "\033[Xm"}, {"kcbt", "\033\t"},
      {"khome", "\033[Xh"}, {"kf12", "\033[Xl"}, {"kbs", "\010"},
  };
  AddKeyStrings(decoder_, [](const char* name) -> const char* {
    auto found = strings.find(name);
    return found == strings.end() ? nullptr : found->second.c_str();
  });
  ExpectKeys({
      {"\033[Xu", {Ext(72)}},
      {"\033[Xa", {Ext(59)}},
      {"\033[23~", {Ext(84)}},
      {"\033[11^", {Ext(94)}},
      {"\033[Xm", {Ext(104)}},
      {"\033\t", {Ext(15)}},
      {"\033[Xh", {Ext(71)}},
      {"\033[Xl", {Ext(134)}},
      {"\033[A", {Ext(72)}},
      {"\b", {Chr(8)}},
  });
}

TEST_F(KeyDecoderTest, TerminfoDescriptionOfRxvt) {
  int error = 0;
  ASSERT_EQ(setupterm("rxvt", 1, &error), 0);
  AddTerminfoKeys(decoder_);
  del_curterm(cur_term);
  // rxvt's own forms: Ctrl+F1 (its kf25 is "\E[13^") and a key ending in '$'.
  ExpectKeys({
      {"\033[13^", {Ext(94)}},
      {"\033[23$", {Ext(92)}},
      {"\033[11~", {Ext(59)}},
  });
}

TEST_F(KeyDecoderTest, CursorReportWhenOneIsAwaited) {
  decoder_.AwaitingCursorReport = true;
  for (char byte : std::string("x\033[12;34Ry")) FeedBytes(decoder_, std::string(1, byte), 0);
  ASSERT_TRUE(decoder_.Report);
  EXPECT_EQ(decoder_.Report->Column, 34);
  EXPECT_EQ(decoder_.Report->Row, 12);
  EXPECT_FALSE(decoder_.AwaitingCursorReport);
  EXPECT_EQ(Describe(TakeAll(decoder_)), Describe({Chr('x'), Chr('y')}));
  FeedBytes(decoder_, "\033[1;2R", 0);  // no report awaited: Shift+F3
  decoder_.AwaitingCursorReport = true;
  FeedBytes(decoder_, "\033OR", 0);  // F3 is no report, awaited or not
  EXPECT_EQ(Describe(TakeAll(decoder_)), Describe({Ext(86), Ext(61)}));
}

TEST_F(KeyDecoderTest, LookupTellsWholePartialAndNone) {
  EXPECT_EQ(LookupKey(decoder_.Table, "\033[A").Match, KeyMatch::Whole);
  EXPECT_EQ(LookupKey(decoder_.Table, "\033[A").Length, 3u);
  EXPECT_EQ(LookupKey(decoder_.Table, "\033[Axyz").Length, 3u);
  EXPECT_EQ(LookupKey(decoder_.Table, "\033[1;").Match, KeyMatch::Partial);
  EXPECT_EQ(LookupKey(decoder_.Table, "\033[9").Match, KeyMatch::None);
}

// A sequence that is a key and also begins longer ones waits for them; when what follows
// ends none of them, the longest key that begins the bytes is taken, even where a longer
// sequence that is not a key of the bytes sorts between them.
TEST_F(KeyDecoderTest, KeysThatBeginLongerKeys) {
  AddKeySequence(decoder_, "\033[Xa", Ext(59));
  AddKeySequence(decoder_, "\033[Xab", Ext(60));
  AddKeySequence(decoder_, "\033[Xabd", Ext(61));
  EXPECT_EQ(LookupKey(decoder_.Table, "\033[Xa").Match, KeyMatch::Partial);
  // Before "\033[Xabq" comes "\033[Xabd", which is no key of it, and only then its key.
  for (std::string_view bytes : {"\033[Xabcq", "\033[Xabq"}) {
    KeyLookup found = LookupKey(decoder_.Table, bytes);
    EXPECT_EQ(found.Match, KeyMatch::Whole) << bytes.substr(1);
    EXPECT_EQ(found.Length, 5u) << bytes.substr(1);
  }
  ExpectKeys({
      {"\033[Xa", {Ext(59)}},
      {"\033[Xab", {Ext(60)}},
      {"\033[Xabd", {Ext(61)}},
      {"\033[Xaq", {Ext(59), Chr('q')}},
      {"\033[Xabc", {Ext(60), Chr('c')}},
      {"\033[Xa\033[Xab", {Ext(59), Ext(60)}},
  });
}

// The table may change while a sequence is half read: the rest of it is looked up in the
// table as it is then (a sequence added before it, one that takes a new key, and the
// sequences that moved up to make room for them).
TEST_F(KeyDecoderTest, ATableChangedMidSequenceIsTheOneLookedUp) {
  struct Case {
    std::string Before, Added, After;
    KeyPress AddedKey;
    std::vector<KeyPress> Keys;
  };
  for (const Case& c : std::vector<Case>{
           {"\033[", "\033[!q", "!q", Ext(59), {Ext(59)}},
           {"\033[2", "\033[!q", "~", Ext(59), {Ext(82)}},
           {"\033[1;5", "\033[1;5A", "A", Ext(60), {Ext(60)}},
           {"\033[1", "\033[1q", "q", Ext(61), {Ext(61)}},
       }) {
    KeyDecoder decoder = decoder_;
    FeedBytes(decoder, c.Before, 0);
    AddKeySequence(decoder, c.Added, c.AddedKey);
    FeedBytes(decoder, c.After, 0);
    FeedTimeout(decoder);
    EXPECT_EQ(Describe(TakeAll(decoder)), Describe(c.Keys)) << Printable(c.Before + c.After);
  }
}

// The table holds every standard sequence and every key string a terminal description
// names; past that a new sequence is dropped, while a known one still takes a new key.
TEST_F(KeyDecoderTest, AFullTableDropsNewSequences) {
  auto sequence = [](std::size_t n) { return "\033[" + std::to_string(1000 + n) + "q"; };
  for (std::size_t n = 0; n < kTerminfoKeyStrings; ++n)
    AddKeySequence(decoder_, sequence(n), Ext(59));
  ASSERT_EQ(decoder_.Table.Count, kKeyTableCapacity);
  AddKeySequence(decoder_, "\033[2000q", Ext(60));
  AddKeySequence(decoder_, sequence(7), Ext(61));
  AddKeySequence(decoder_, "\033[A", Ext(62));
  EXPECT_EQ(decoder_.Table.Count, kKeyTableCapacity);
  ExpectKeys({
      {"\033[2000q", {}},
      {sequence(0), {Ext(59)}},
      {sequence(kTerminfoKeyStrings - 1), {Ext(59)}},
      {sequence(7), {Ext(61)}},
      {"\033[A", {Ext(62)}},
      {"\033[B", {Ext(80)}},
  });
}

// Keys wait in a ring of fixed size; when more arrive than it holds before any is taken,
// the newest are dropped and the ones kept come out in order.
TEST_F(KeyDecoderTest, AFullKeyQueueDropsTheNewestKeys) {
  auto letters = [](std::size_t count, std::size_t from) {
    std::string bytes;
    for (std::size_t i = 0; i < count; ++i) bytes += static_cast<char>('a' + (from + i) % 26);
    return bytes;
  };
  auto typed = [](const std::vector<KeyPress>& keys) {
    std::string bytes;
    for (KeyPress key : keys) bytes += static_cast<char>(key.Code);
    return bytes;
  };
  FeedBytes(decoder_, letters(kKeyQueueCapacity + 10, 0), 0);
  EXPECT_EQ(typed(TakeAll(decoder_)), letters(kKeyQueueCapacity, 0));
  FeedBytes(decoder_, letters(kKeyQueueCapacity - 3, 0), 0);  // the ring now wraps round
  std::vector<KeyPress> first;
  for (int i = 0; i < 5; ++i) first.push_back(*TakeKey(decoder_));
  FeedBytes(decoder_, letters(8, 5) + "\033[A", 0);
  std::vector<KeyPress> rest = TakeAll(decoder_);
  EXPECT_EQ(typed(first) + typed(rest), letters(kKeyQueueCapacity - 3, 0) + letters(8, 5));
}

}  // namespace
