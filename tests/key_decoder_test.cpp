// The key decoder: tables of {bytes, keys} by terminal family. Every row is fed whole and
// again byte by byte (as a slow line delivers it), each time followed by the escape timeout.
#include "platform/key_decoder.h"

#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <term.h>

namespace {

KeyPress Ext(std::uint8_t code) { return KeyPress{code, true}; }
KeyPress Chr(std::uint8_t code) { return KeyPress{code, false}; }

std::string Describe(const std::vector<KeyPress>& keys) {
  std::string text;
  for (KeyPress key : keys) text += (key.Extended ? " ext " : " ") + std::to_string(key.Code);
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
      FeedBytes(whole, c.Bytes);
      FeedTimeout(whole);
      EXPECT_EQ(Describe(TakeAll(whole)), Describe(c.Keys)) << "whole: " << Printable(c.Bytes);
      KeyDecoder split = decoder_;
      for (char byte : c.Bytes) FeedBytes(split, std::string(1, byte));
      FeedTimeout(split);
      EXPECT_EQ(Describe(TakeAll(split)), Describe(c.Keys)) << "split: " << Printable(c.Bytes);
    }
  }

  static std::string Printable(const std::string& bytes) {
    std::string text;
    for (char c : bytes) text += c == '\033' ? std::string("\\e") : std::string(1, c);
    return text;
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
      {"\x01", {Chr(1)}},    // Ctrl-A
      {"\x13", {Chr(19)}},   // Ctrl-S arrives: flow control is off
      {"\x1a", {Chr(26)}},   // Ctrl-Z
      {"\x1c", {Chr(28)}},   // Ctrl-\ .
      {std::string(1, '\0'), {Ext(3)}},  // Ctrl-@
      {"ab\r", {Chr('a'), Chr('b'), Chr(13)}},
  });
}

TEST_F(KeyDecoderTest, XtermAndTmuxForms) {
  ExpectKeys({
      {"\033[A", {Ext(72)}},   {"\033[B", {Ext(80)}},   {"\033[C", {Ext(77)}},
      {"\033[D", {Ext(75)}},   {"\033[H", {Ext(71)}},   {"\033[F", {Ext(79)}},
      {"\033OA", {Ext(72)}},   {"\033OB", {Ext(80)}},   {"\033OC", {Ext(77)}},
      {"\033OD", {Ext(75)}},   {"\033OH", {Ext(71)}},   {"\033OF", {Ext(79)}},
      {"\033OP", {Ext(59)}},   {"\033OQ", {Ext(60)}},   {"\033OR", {Ext(61)}},
      {"\033OS", {Ext(62)}},   {"\033[15~", {Ext(63)}}, {"\033[17~", {Ext(64)}},
      {"\033[21~", {Ext(68)}}, {"\033[23~", {Ext(133)}}, {"\033[24~", {Ext(134)}},
      {"\033[1~", {Ext(71)}},  {"\033[2~", {Ext(82)}},  {"\033[3~", {Ext(83)}},
      {"\033[4~", {Ext(79)}},  {"\033[5~", {Ext(73)}},  {"\033[6~", {Ext(81)}},
      {"\033[Z", {Ext(15)}},   {"\033OM", {Chr(13)}},
  });
}

TEST_F(KeyDecoderTest, XtermModifierForms) {
  ExpectKeys({
      {"\033[1;2P", {Ext(84)}},   {"\033[1;2S", {Ext(87)}},   {"\033[15;2~", {Ext(88)}},
      {"\033[21;2~", {Ext(93)}},  {"\033[1;5P", {Ext(94)}},   {"\033[21;5~", {Ext(103)}},
      {"\033[1;3P", {Ext(104)}},  {"\033[21;3~", {Ext(113)}}, {"\033[1;5D", {Ext(115)}},
      {"\033[1;5C", {Ext(116)}},  {"\033[1;2A", {Ext(72)}},   {"\033[1;5A", {Ext(141)}},
      {"\033[1;5H", {Ext(119)}},  {"\033[1;5F", {Ext(117)}},  {"\033[5;5~", {Ext(132)}},
      {"\033[6;5~", {Ext(118)}},  {"\033[1;3B", {Ext(160)}},  {"\033[3;5~", {Ext(147)}},
  });
}

TEST_F(KeyDecoderTest, Vt220RxvtAndLinuxConsoleForms) {
  ExpectKeys({
      {"\033[11~", {Ext(59)}}, {"\033[14~", {Ext(62)}}, {"\033[7~", {Ext(71)}},
      {"\033[8~", {Ext(79)}},  {"\033[[A", {Ext(59)}},  {"\033[[B", {Ext(60)}},
      {"\033[[E", {Ext(63)}},  {"\033[20~", {Ext(67)}},
  });
}

TEST_F(KeyDecoderTest, Utf8CharactersThroughTheCodePage) {
  ExpectKeys({
      {"é", {Chr(130)}},
      {"ü", {Chr(129)}},
      {"─", {Chr(196)}},
      {"■", {Chr(254)}},
      {"aéb", {Chr('a'), Chr(130), Chr('b')}},
      {"€", {}},                 // not in the code page
      {"☺", {}},                 // the code page's glyph for Ctrl-A, not a typed character
      {"\xC3", {}},              // cut short
      {"\xA9x", {Chr('x')}},     // a stray continuation byte
      {"\xC3x", {Chr('x')}},     // a lead byte without its continuation
  });
}

TEST_F(KeyDecoderTest, HighBytesIgnoredWithoutUtf8) {
  decoder_.Utf8 = false;
  ExpectKeys({{"\xC3\xA9z", {Chr('z')}}});
}

TEST_F(KeyDecoderTest, EscapeAloneAndFollowedByOtherBytes) {
  ExpectKeys({
      {"\033", {Chr(27)}},
      {"\033x", {Chr(27), Chr('x')}},
      {"\033\033", {Chr(27), Chr(27)}},
      {"\033\r", {Chr(27), Chr(13)}},
      {"\033\033[A", {Chr(27), Ext(72)}},
      {"a\033", {Chr('a'), Chr(27)}},
  });
}

TEST_F(KeyDecoderTest, LoneEscapeWaitsForTheTimeout) {
  FeedBytes(decoder_, "\033");
  EXPECT_TRUE(WaitingForMore(decoder_));
  EXPECT_EQ(TakeKey(decoder_), std::nullopt);
  FeedTimeout(decoder_);
  EXPECT_FALSE(WaitingForMore(decoder_));
  std::optional<KeyPress> key = TakeKey(decoder_);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->Code, 27);
  EXPECT_FALSE(key->Extended);
}

TEST_F(KeyDecoderTest, UnknownSequencesAreSwallowedWhole) {
  ExpectKeys({
      {"\033[99~", {}},
      {"\033[1;7A", {}},             // Ctrl+Alt+Up: no PC key
      {"\033[?1;2c", {}},            // a device attributes answer
      {"\033[<0;10;5M", {}},         // an SGR mouse report
      {"\033[27;5;13~", {}},         // xterm modifyOtherKeys
      {"\033Oz", {}},
      {"\033[[Z", {}},
      {"\033[99~q", {Chr('q')}},
      {"\033[12;", {}},              // unfinished when the timeout comes: dropped
      {"\033[", {}},
      {"\033O", {}},
      {"\033[1\r", {Chr(13)}},       // broken off by a byte that cannot be in a sequence
      // a finished one keeps what follows it in the same read (a paste after the key)
      {"\033[1;7A" + std::string(40, 'q'), std::vector<KeyPress>(40, Chr('q'))},
  });
}

TEST_F(KeyDecoderTest, OverlongSequenceIsDropped) {
  FeedBytes(decoder_, "\033[" + std::string(40, '1'));
  FeedBytes(decoder_, "x");
  EXPECT_EQ(Describe(TakeAll(decoder_)), Describe({Chr('x')}));
}

// Key strings from a terminal description replace the built-in ones; terminfo numbers
// function keys 13-24 as Shift, 25-36 as Ctrl and 49-60 as Alt.
TEST_F(KeyDecoderTest, TerminfoKeyStrings) {
  static const std::map<std::string, std::string> strings = {
      {"kcuu1", "\033[Xu"}, {"kf1", "\033[Xa"},   {"kf13", "\033[23~"},
      {"kf25", "\033[11^"}, {"kf49", "\033[Xm"},  {"kcbt", "\033\t"},
      {"khome", "\033[Xh"}, {"kf12", "\033[Xl"},  {"kbs", "\010"},
  };
  AddKeyStrings(decoder_, [](const char* name) -> const char* {
    auto found = strings.find(name);
    return found == strings.end() ? nullptr : found->second.c_str();
  });
  ExpectKeys({
      {"\033[Xu", {Ext(72)}},  {"\033[Xa", {Ext(59)}},  {"\033[23~", {Ext(84)}},
      {"\033[11^", {Ext(94)}}, {"\033[Xm", {Ext(104)}}, {"\033\t", {Ext(15)}},
      {"\033[Xh", {Ext(71)}},  {"\033[Xl", {Ext(134)}}, {"\033[A", {Ext(72)}},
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
  for (char byte : std::string("x\033[12;34Ry")) FeedBytes(decoder_, std::string(1, byte));
  ASSERT_TRUE(decoder_.Report);
  EXPECT_EQ(decoder_.Report->Column, 34);
  EXPECT_EQ(decoder_.Report->Row, 12);
  EXPECT_FALSE(decoder_.AwaitingCursorReport);
  EXPECT_EQ(Describe(TakeAll(decoder_)), Describe({Chr('x'), Chr('y')}));
  FeedBytes(decoder_, "\033[1;2R");  // no report awaited: Shift+F3
  EXPECT_EQ(Describe(TakeAll(decoder_)), Describe({Ext(86)}));
}

TEST_F(KeyDecoderTest, LookupTellsWholePartialAndNone) {
  EXPECT_EQ(LookupKey(decoder_.Table, "\033[A").Match, KeyMatch::Whole);
  EXPECT_EQ(LookupKey(decoder_.Table, "\033[A").Length, 3u);
  EXPECT_EQ(LookupKey(decoder_.Table, "\033[Axyz").Length, 3u);
  EXPECT_EQ(LookupKey(decoder_.Table, "\033[1;").Match, KeyMatch::Partial);
  EXPECT_EQ(LookupKey(decoder_.Table, "\033[9").Match, KeyMatch::None);
}

// Random bytes never leave more than a sequence's worth waiting, nor anything after a
// timeout.
TEST_F(KeyDecoderTest, RandomBytesLeaveNothingBehind) {
  std::mt19937 random(437);
  const char alphabet[] = "\033[O;0123456789~ABCDPQRSZ^$\xC3\xA9\xE2\x94\x80x\r";
  for (int round = 0; round < 200; ++round) {
    KeyDecoder decoder = decoder_;
    for (int i = 0; i < 64; ++i) {
      char byte = alphabet[random() % (sizeof alphabet - 1)];
      FeedBytes(decoder, std::string(1, byte));
      ASSERT_LE(decoder.Pending.size(), 33u);
    }
    FeedTimeout(decoder);
    EXPECT_FALSE(WaitingForMore(decoder));
  }
}

}  // namespace
