// The key decoder: single bytes by their code, UTF-8 characters through code page 437, and
// escape sequences through the table, with every other sequence read by its grammar and
// swallowed whole, so that its bytes never turn into an Escape and letters.
#include "platform/console/key_decoder.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/console/code_page_437.h"
#include "platform/console/terminfo.h"

namespace {

constexpr char kEscape = '\033';

// The marks a terminal in bracketed-paste mode sends around pasted text.
constexpr std::string_view kPasteStart = "\033[200~";
constexpr std::string_view kPasteEnd = "\033[201~";

// A key known by its extended code, and one with a character code.
constexpr KeyPress Extended(std::uint8_t code) { return KeyPress{code, true}; }
constexpr KeyPress Character(std::uint8_t code) { return KeyPress{code, false}; }

// A PC key's extended codes alone and with Shift, Ctrl and Alt (the enhanced keyboard's).
struct PcKey {
  std::uint8_t Plain, Shift, Ctrl, Alt;
};
constexpr PcKey kUp{72, 72, 141, 152}, kDown{80, 80, 145, 160};
constexpr PcKey kLeft{75, 75, 115, 155}, kRight{77, 77, 116, 157};
constexpr PcKey kHome{71, 71, 119, 151}, kEnd{79, 79, 117, 159};
constexpr PcKey kPageUp{73, 73, 132, 153}, kPageDown{81, 81, 118, 161};
constexpr PcKey kInsert{82, 82, 146, 162}, kDelete{83, 83, 147, 163};

// F1 to F12.
constexpr PcKey FunctionKey(int n) {
  if (n == 11) return PcKey{133, 135, 137, 139};
  if (n == 12) return PcKey{134, 136, 138, 140};
  auto k = static_cast<std::uint8_t>(n - 1);
  return PcKey{static_cast<std::uint8_t>(59 + k), static_cast<std::uint8_t>(84 + k),
               static_cast<std::uint8_t>(94 + k), static_cast<std::uint8_t>(104 + k)};
}

// The xterm modifier parameters: 2 Shift, 3 Alt, 5 Ctrl.
struct Modifier {
  int Parameter;
  std::uint8_t PcKey::*Code;
};
constexpr std::array<Modifier, 3> kModifiers{
    {{2, &PcKey::Shift}, {3, &PcKey::Alt}, {5, &PcKey::Ctrl}}};

// Keys whose sequences end in a letter: CSI letter, SS3 letter, CSI 1;m letter.
struct LetterKey {
  char Final;
  PcKey Key;
  bool CsiPlain;  // CSI letter alone is this key too (not for F1-F4: CSI R is a report)
};
constexpr std::array<LetterKey, 10> kLetterKeys{{
    {'A', kUp, true},
    {'B', kDown, true},
    {'C', kRight, true},
    {'D', kLeft, true},
    {'H', kHome, true},
    {'F', kEnd, true},
    {'P', FunctionKey(1), false},
    {'Q', FunctionKey(2), false},
    {'R', FunctionKey(3), false},
    {'S', FunctionKey(4), false},
}};

// Keys that send CSI n ~ and CSI n;m ~ (VT220, xterm, rxvt, Linux console).
struct TildeKey {
  int Number;
  PcKey Key;
};
constexpr std::array<TildeKey, 20> kTildeKeys{{
    {1, kHome},
    {2, kInsert},
    {3, kDelete},
    {4, kEnd},
    {5, kPageUp},
    {6, kPageDown},
    {7, kHome},
    {8, kEnd},
    {11, FunctionKey(1)},
    {12, FunctionKey(2)},
    {13, FunctionKey(3)},
    {14, FunctionKey(4)},
    {15, FunctionKey(5)},
    {17, FunctionKey(6)},
    {18, FunctionKey(7)},
    {19, FunctionKey(8)},
    {20, FunctionKey(9)},
    {21, FunctionKey(10)},
    {23, FunctionKey(11)},
    {24, FunctionKey(12)},
}};

// Terminfo key string names and their keys.
struct NamedKey {
  const char* Name;
  KeyPress Key;
};
constexpr std::array<NamedKey, 12> kNamedKeys{{
    {"kcuu1", Extended(72)},
    {"kcud1", Extended(80)},
    {"kcub1", Extended(75)},
    {"kcuf1", Extended(77)},
    {"khome", Extended(71)},
    {"kend", Extended(79)},
    {"kpp", Extended(73)},
    {"knp", Extended(81)},
    {"kich1", Extended(82)},
    {"kdch1", Extended(83)},
    {"kcbt", Extended(15)},
    {"kent", Character(13)},
}};

// The terminfo numbering of function keys: kf1-kf12 alone, then 12 each with Shift, Ctrl,
// Ctrl+Shift (not a PC key) and Alt.
struct FunctionKeyGroup {
  int FirstNumber;
  std::uint8_t PcKey::*Code;
};
constexpr std::array<FunctionKeyGroup, 4> kFunctionKeyGroups{
    {{1, &PcKey::Plain}, {13, &PcKey::Shift}, {25, &PcKey::Ctrl}, {49, &PcKey::Alt}}};

// The key a single byte other than Escape stands for.
KeyPress KeyForByte(std::uint8_t byte) {
  switch (byte) {
    case 0: return Extended(3);     // Ctrl-@
    case 10: return Character(13);  // LF from a terminal that maps Enter so
    case 127: return Character(8);  // the usual Backspace
    default: return Character(byte);
  }
}

// The PC keys that have an Alt form, for an Escape before their sequence.
constexpr std::array<PcKey, 22> kKeysWithAlt{{
    kUp,
    kDown,
    kLeft,
    kRight,
    kHome,
    kEnd,
    kPageUp,
    kPageDown,
    kInsert,
    kDelete,
    FunctionKey(1),
    FunctionKey(2),
    FunctionKey(3),
    FunctionKey(4),
    FunctionKey(5),
    FunctionKey(6),
    FunctionKey(7),
    FunctionKey(8),
    FunctionKey(9),
    FunctionKey(10),
    FunctionKey(11),
    FunctionKey(12),
}};

// The PC scan codes of Alt with the printable characters '!' to '~', by the key that types
// them: Alt+Shift+A is Alt+A on the PC, Alt+! is Alt+1.
constexpr std::array<std::uint8_t, 128> kAltScanCodes = [] {
  std::array<std::uint8_t, 128> codes{};
  struct Row {
    std::string_view Chars;  // the keys of one keyboard row, then their shifted characters
    std::uint8_t First;      // the scan code of the row's first key
  };
  constexpr Row kRows[] = {
      {"qwertyuiop[]QWERTYUIOP{}", 16},
      {"asdfghjkl;'`ASDFGHJKL:\"~", 30},
      {"zxcvbnm,./ZXCVBNM<>?", 44},
      {"1234567890-=!@#$%^&*()_+", 120},
  };
  for (const Row& row : kRows) {
    std::size_t half = row.Chars.size() / 2;
    for (std::size_t i = 0; i < row.Chars.size(); ++i)
      codes[static_cast<unsigned char>(row.Chars[i])] =
          static_cast<std::uint8_t>(row.First + i % half);
  }
  codes['\\'] = codes['|'] = 43;  // the key between the rows
  return codes;
}();

// The key Alt and the key give on the PC; nothing where the PC has no such key (Ctrl+Alt
// with a letter, Alt with a character of the code page's upper half).
std::optional<KeyPress> AltForm(KeyPress key) {
  if (key.Extended) {
    for (const PcKey& pc : kKeysWithAlt)
      if (pc.Plain == key.Code) return Extended(pc.Alt);
    return std::nullopt;
  }
  switch (key.Code) {
    case 8: return Extended(14);   // Alt+Backspace
    case 9: return Extended(165);  // Alt+Tab
    case 13: return Extended(28);  // Alt+Enter
    case 27: return Extended(1);   // Alt+Escape
    case ' ': return key;          // Alt+Space types a space on the PC
    default: break;
  }
  if (key.Code < 128 && kAltScanCodes[key.Code] != 0) return Extended(kAltScanCodes[key.Code]);
  return std::nullopt;
}

// The length of the UTF-8 sequence a lead byte begins, 0 for a byte that cannot begin one.
std::size_t Utf8Length(std::uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// The sequence an Escape and the byte after it begin: CSI and SS3 are control sequences,
// OSC, DCS, APC, PM and SOS strings; None for a byte that begins no sequence.
KeyUnit SequenceAfterEscape(char byte) {
  switch (byte) {
    case '[':
    case 'O': return KeyUnit::Control;
    case ']':
    case 'P':
    case '_':
    case '^':
    case 'X': return KeyUnit::String;
    default: return KeyUnit::None;
  }
}

// How long a begun sequence waits for its next byte.
long long SequenceTimeMs(const KeyDecoder& decoder) {
  return std::max(decoder.EscapeTimeMs, kSequenceTimeMs);
}

void FeedByte(KeyDecoder& decoder, char byte);

// Forgets the unit being decoded; an Escape before it (Meta) still waits for its key.
void ResetUnit(KeyDecoder& decoder) {
  decoder.Unit = KeyUnit::None;
  decoder.Pending.Clear();
  decoder.Length = 0;
  decoder.BytesLeft = 0;
  decoder.GrammarEnd = 0;
  decoder.Walk = {};
  decoder.Discard = false;
}

// Queues a key, as its Alt form when an Escape came before it; a full queue drops it.
void EmitKey(KeyDecoder& decoder, KeyPress key) {
  std::optional<KeyPress> emitted = decoder.Meta ? AltForm(key) : key;
  decoder.Meta = false;
  KeyQueue& queue = decoder.Keys;
  if (!emitted || queue.Count == kKeyQueueCapacity) return;
  emitted->Pasted = decoder.Pasting;
  queue.Keys[(queue.First + queue.Count) % kKeyQueueCapacity] = *emitted;
  ++queue.Count;
}

// The bytes of the unit from position start on. A unit longer than what it keeps has ended
// at its last byte, before it, or before the Escape ahead of it (a string's), so those are
// all that can follow the end.
FixedText<kLongestKeySequence> UnitTail(const KeyDecoder& decoder, std::size_t start, char last) {
  if (decoder.Length <= kLongestKeySequence) return decoder.Pending.View().substr(start);
  const char escapeAndLast[2] = {kEscape, last};
  std::size_t count = decoder.Length - start;
  return std::string_view(escapeAndLast + 2 - count, count);
}

// Ends the unit after its first length bytes with the key it gives (none: it is swallowed)
// and decodes the bytes after them anew, as the Alt forms of their key for metaForRest.
void EndUnit(KeyDecoder& decoder, std::size_t length, std::optional<KeyPress> key, bool metaForRest,
             char last) {
  FixedText<kLongestKeySequence> rest = UnitTail(decoder, length, last);
  bool discard = decoder.Discard;
  ResetUnit(decoder);
  if (key && !discard) EmitKey(decoder, *key);
  decoder.Meta = metaForRest;
  for (char byte : rest.View()) FeedByte(decoder, byte);
}

// Advances the unit's grammar by one byte (the unit holds Length bytes before it); returns
// the unit's length once the grammar ends it, nothing while it goes on.
std::optional<std::size_t> AdvanceGrammar(KeyDecoder& decoder, char byte) {
  auto code = static_cast<std::uint8_t>(byte);
  std::size_t length = decoder.Length;
  switch (decoder.Unit) {
    case KeyUnit::Escape:
      decoder.Unit = SequenceAfterEscape(byte);
      if (decoder.Unit != KeyUnit::None) return std::nullopt;
      decoder.Unit = KeyUnit::Escape;
      return length;  // an Escape before a byte that begins no sequence: a prefix
    case KeyUnit::Control:
      if (length == 2 && decoder.Pending[1] == '[' && (byte == '[' || byte == 'M')) {
        decoder.Unit = byte == '[' ? KeyUnit::LinuxKey : KeyUnit::X10Mouse;
        decoder.BytesLeft = byte == '[' ? 1 : 3;
        return std::nullopt;
      }
      if (code >= 0x20 && code <= 0x3F) return std::nullopt;  // parameter, intermediate
      return code >= 0x40 && code <= 0x7E ? length + 1 : length;
    case KeyUnit::LinuxKey: return code >= 0x20 && code <= 0x7E ? length + 1 : length;
    case KeyUnit::X10Mouse:  // three bytes of any value
      return --decoder.BytesLeft == 0 ? std::optional(length + 1) : std::nullopt;
    case KeyUnit::String:
      if (byte == kEscape) decoder.Unit = KeyUnit::StringEscape;
      // BEL ends an OSC as xterm takes it; CAN and SUB cancel any sequence
      return code == 0x07 || code == 0x18 || code == 0x1A ? std::optional(length + 1)
                                                          : std::nullopt;
    case KeyUnit::StringEscape:
      decoder.Unit = KeyUnit::String;
      if (byte == '\\') return length + 1;  // ST
      return length - 1;  // a new sequence begins at the Escape: the string ends before it
    default: return length;
  }
}

// Where the first sequence of the table that does not sort before the bytes is (Count when
// none).
std::size_t FirstNotBefore(const KeyTable& table, std::string_view bytes) {
  const KeySequence* begin = table.Entries.data();
  return static_cast<std::size_t>(
      std::lower_bound(begin, begin + table.Count, bytes,
                       [](const KeySequence& sequence, std::string_view b) {
                         return BytesBefore(sequence.Bytes.View(), b);
                       }) -
      begin);
}

// The byte at a depth of a sequence, as an unsigned value.
std::uint8_t ByteAt(const KeySequence& sequence, std::size_t depth) {
  return static_cast<std::uint8_t>(sequence.Bytes[depth]);
}

// Narrows the sequences [first, last), all longer than depth and alike before it, to those
// whose byte at depth is the byte. Most steps keep them all (every sequence begins with
// Escape, most with "\033["), and many keep one end (the byte of "\033[" sorts after that of
// "\033O"), so the ends are looked at first and only an end that moves is searched for.
void NarrowTo(const KeySequence*& first, const KeySequence*& last, std::size_t depth,
              std::uint8_t byte) {
  if (ByteAt(*first, depth) != byte)
    first = std::lower_bound(first, last, byte, [depth](const KeySequence& s, std::uint8_t b) {
      return ByteAt(s, depth) < b;
    });
  if (first != last && ByteAt(*(last - 1), depth) != byte)
    last = std::upper_bound(first, last, byte, [depth](std::uint8_t b, const KeySequence& s) {
      return b < ByteAt(s, depth);
    });
}

// The walk along all the bytes.
KeyWalk WalkBytes(const KeyTable& table, std::string_view bytes) {
  KeyWalk walk = StartKeyWalk(table);
  for (char byte : bytes) StepKeyWalk(table, walk, byte);
  return walk;
}

// Reads "\033[row;columnR" into the report, if the sequence is one.
bool ReadCursorReport(std::string_view sequence, CursorReport& report) {
  if (sequence.size() < 6 || sequence[1] != '[' || sequence.back() != 'R') return false;
  int numbers[2] = {0, 0};
  int index = 0;
  for (char c : sequence.substr(2, sequence.size() - 3)) {
    if (c == ';' && index == 0) {
      index = 1;
    } else if (c >= '0' && c <= '9' && numbers[index] < 10000) {
      numbers[index] = numbers[index] * 10 + (c - '0');
    } else {
      return false;
    }
  }
  if (index != 1 || numbers[0] == 0 || numbers[1] == 0) return false;
  report = CursorReport{numbers[1], numbers[0]};
  return true;
}

// Ends a unit where its grammar ended it: an Escape before a byte that begins no sequence
// makes that byte's key an Alt key (and a second such Escape is Alt+Escape); any other
// sequence the table does not know is swallowed.
void EndByGrammar(KeyDecoder& decoder, char last) {
  if (decoder.Unit == KeyUnit::Escape) {
    bool second = decoder.Meta;
    EndUnit(decoder, 1, second ? std::optional(Character(27)) : std::nullopt, !second, last);
    return;
  }
  EndUnit(decoder, decoder.GrammarEnd, std::nullopt, false, last);
}

// Takes the unit as the awaited cursor report if it has just ended as one.
bool TakeCursorReport(KeyDecoder& decoder, char last) {
  CursorReport report;
  if (!decoder.AwaitingCursorReport || decoder.GrammarEnd != decoder.Length ||
      decoder.Length > kLongestKeySequence || !ReadCursorReport(decoder.Pending.View(), report))
    return false;
  decoder.Report = report;
  decoder.AwaitingCursorReport = false;
  EndUnit(decoder, decoder.Length, std::nullopt, false, last);
  return true;
}

// Takes the unit as a paste's start or end mark if it has just ended as one: the mark gives
// no key, and the keys after it are pasted or typed.
bool TakePasteMark(KeyDecoder& decoder, char last) {
  if (decoder.GrammarEnd != decoder.Length || decoder.Length != kPasteStart.size()) return false;
  std::string_view unit = decoder.Pending.View();
  if (unit != kPasteStart && unit != kPasteEnd) return false;
  decoder.Pasting = unit == kPasteStart;
  EndUnit(decoder, decoder.Length, std::nullopt, false, last);
  return true;
}

// Takes a byte of a unit that began with Escape. The table comes first (a terminal's own key
// strings need not follow the grammar), except for an awaited cursor report, which would
// otherwise read as Shift+F3 and the like.
void FeedEscapeUnit(KeyDecoder& decoder, char byte) {
  if (decoder.GrammarEnd == 0)
    if (std::optional<std::size_t> end = AdvanceGrammar(decoder, byte)) decoder.GrammarEnd = *end;
  if (decoder.Length < kLongestKeySequence) {
    decoder.Pending.Append(byte);
    StepKeyWalk(decoder.Table, decoder.Walk, byte);
  }
  ++decoder.Length;
  if (TakeCursorReport(decoder, byte) || TakePasteMark(decoder, byte)) return;
  if (decoder.Length <= kLongestKeySequence) {
    KeyLookup found = KeyWalkMatch(decoder.Walk);
    if (found.Match == KeyMatch::Partial) return;
    if (found.Match == KeyMatch::Whole) {
      EndUnit(decoder, found.Length, found.Key, false, byte);
      return;
    }
  }
  if (decoder.GrammarEnd != 0) EndByGrammar(decoder, byte);
}

// Takes a byte of a UTF-8 character: the character goes through the code page; characters
// outside it, the ones it shows for control codes, and bytes that are not UTF-8 are dropped.
void FeedUtf8(KeyDecoder& decoder, char byte) {
  if ((static_cast<std::uint8_t>(byte) & 0xC0) != 0x80) {
    ResetUnit(decoder);
    decoder.Meta = false;
    FeedByte(decoder, byte);
    return;
  }
  decoder.Pending.Append(byte);
  if (--decoder.BytesLeft > 0) return;
  std::string_view bytes = decoder.Pending.View();
  char32_t character = static_cast<std::uint8_t>(bytes[0]) & (0x3F >> (bytes.size() - 1));
  for (char next : bytes.substr(1))
    character = (character << 6) | (static_cast<std::uint8_t>(next) & 0x3F);
  ResetUnit(decoder);
  std::optional<std::uint8_t> code = UnicodeToCp437(character);
  if (code && *code >= 128) {
    EmitKey(decoder, Character(*code));
  } else {
    decoder.Meta = false;
  }
}

// Takes a byte that begins a unit or is a key by itself.
void StartUnit(KeyDecoder& decoder, char byte) {
  auto code = static_cast<std::uint8_t>(byte);
  std::size_t utf8Length = decoder.Utf8 ? Utf8Length(code) : 0;
  if (byte == kEscape) {
    decoder.Unit = KeyUnit::Escape;
    decoder.Walk = StartKeyWalk(decoder.Table);
    StepKeyWalk(decoder.Table, decoder.Walk, byte);
  } else if (utf8Length > 0) {
    decoder.Unit = KeyUnit::Utf8;
    decoder.BytesLeft = static_cast<int>(utf8Length - 1);
  } else if (code >= 0x80) {
    decoder.Meta = false;  // not UTF-8, or no UTF-8 expected: ignored
    return;
  } else {
    EmitKey(decoder, KeyForByte(code));
    return;
  }
  decoder.Pending.Append(byte);
  decoder.Length = 1;
}

// Decodes one byte.
void FeedByte(KeyDecoder& decoder, char byte) {
  switch (decoder.Unit) {
    case KeyUnit::None: StartUnit(decoder, byte); break;
    case KeyUnit::Utf8: FeedUtf8(decoder, byte); break;
    default: FeedEscapeUnit(decoder, byte); break;
  }
}

// Decides the unit whose wait ran out: a lone Escape is the Escape key; a sequence the table
// waited to see extended is the key it already is; anything else unfinished is dropped.
void Expire(KeyDecoder& decoder) {
  if (decoder.Unit == KeyUnit::Escape && decoder.Length == 1) {
    decoder.EscapeAloneMs = decoder.LastByteMs;
    ResetUnit(decoder);
    EmitKey(decoder, Character(27));
    return;
  }
  if (decoder.Unit != KeyUnit::Utf8 && decoder.Length <= kLongestKeySequence) {
    std::string_view bytes = decoder.Pending.View();
    KeyLookup found = decoder.Walk.Longest;
    if (found.Match == KeyMatch::Whole) {
      EndUnit(decoder, found.Length, found.Key, false, bytes.back());
      return;
    }
    if (decoder.GrammarEnd != 0) {
      EndByGrammar(decoder, bytes.back());
      return;
    }
  }
  ResetUnit(decoder);
  decoder.Meta = false;
}

using SequenceText = FixedText<kLongestKeySequence>;

// Appends a non-negative number in decimal.
template <std::size_t Capacity>
constexpr void AppendNumber(FixedText<Capacity>& text, int number) {
  char digits[8] = {};
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number > 0);
  while (count > 0) text.Append(digits[--count]);
}

// A control sequence: Escape, '[', a number when it is not 0, and the rest.
constexpr SequenceText Csi(int number, std::string_view rest) {
  SequenceText text("\033[");
  if (number != 0) AppendNumber(text, number);
  text.Append(rest);
  return text;
}

// The sequence of a modified key: CSI number;parameter and the final byte.
constexpr SequenceText CsiModified(int number, int parameter, char final) {
  SequenceText text = Csi(number, ";");
  AppendNumber(text, parameter);
  text.Append(final);
  return text;
}

// The sequences of xterm, VT220, rxvt and the Linux console, with the xterm modifier forms,
// sorted: letter keys (SS3 letter, CSI letter, CSI 1;m letter), tilde keys (CSI n ~, CSI n;m
// ~), the Linux console's F1-F5, Shift+Tab and keypad Enter in application mode.
constexpr KeyTable kStandardTable = [] {
  KeyTable table;
  auto add = [&](const SequenceText& bytes, KeyPress key) {
    table.Entries[table.Count++] = KeySequence{bytes, key};
  };
  for (const LetterKey& key : kLetterKeys) {
    const char final[2] = {key.Final, '\0'};
    SequenceText ss3("\033O");
    ss3.Append(key.Final);
    add(ss3, Extended(key.Key.Plain));
    if (key.CsiPlain) add(Csi(0, final), Extended(key.Key.Plain));
    for (const Modifier& modifier : kModifiers)
      add(CsiModified(1, modifier.Parameter, key.Final), Extended(key.Key.*modifier.Code));
  }
  for (const TildeKey& key : kTildeKeys) {
    add(Csi(key.Number, "~"), Extended(key.Key.Plain));
    for (const Modifier& modifier : kModifiers)
      add(CsiModified(key.Number, modifier.Parameter, '~'), Extended(key.Key.*modifier.Code));
  }
  for (int n = 1; n <= 5; ++n) {
    const char console[3] = {'[', static_cast<char>('A' + n - 1), '\0'};
    add(Csi(0, console), Extended(FunctionKey(n).Plain));
  }
  add(Csi(0, "Z"), Extended(15));
  add(SequenceText("\033OM"), Character(13));
  std::sort(table.Entries.begin(), table.Entries.begin() + table.Count,
            [](const KeySequence& a, const KeySequence& b) {
              return BytesBefore(a.Bytes.View(), b.Bytes.View());
            });
  return table;
}();
static_assert(kStandardTable.Count == kStandardKeySequences);
static_assert(std::adjacent_find(kStandardTable.Entries.begin(),
                                 kStandardTable.Entries.begin() + kStandardTable.Count,
                                 [](const KeySequence& a, const KeySequence& b) {
                                   return a.Bytes == b.Bytes;
                                 }) == kStandardTable.Entries.begin() + kStandardTable.Count,
              "no two standard sequences alike");
static_assert(kNamedKeys.size() + kFunctionKeyGroups.size() * 12 == kTerminfoKeyStrings);

// Adds the key string a terminal description gives by the name, if it gives one.
void AddKeyString(KeyDecoder& decoder, KeyStringLookup lookup, const char* name, KeyPress key) {
  if (const char* bytes = lookup(name)) AddKeySequence(decoder, bytes, key);
}

}  // namespace

KeyLookup LookupKey(const KeyTable& table, std::string_view bytes) {
  return KeyWalkMatch(WalkBytes(table, bytes));
}

KeyWalk StartKeyWalk(const KeyTable& table) { return KeyWalk{0, table.Count, 0, {}}; }

// The sequences that begin with the bytes walked lie together, sorted, the one that is
// exactly those bytes (if any) first: it is taken out as the longest so far, so that the rest
// are all longer than the bytes and the next byte narrows them by halves on that byte alone.
void StepKeyWalk(const KeyTable& table, KeyWalk& walk, char byte) {
  std::size_t depth = walk.Depth++;
  if (walk.First == walk.Last) return;
  const KeySequence* entries = table.Entries.data();
  const KeySequence* first = entries + walk.First;
  const KeySequence* last = entries + walk.Last;
  NarrowTo(first, last, depth, static_cast<std::uint8_t>(byte));
  if (first != last && first->Bytes.Length() == walk.Depth) {
    walk.Longest = KeyLookup{KeyMatch::Whole, first->Key, walk.Depth};
    ++first;
  }
  walk.First = static_cast<std::size_t>(first - entries);
  walk.Last = static_cast<std::size_t>(last - entries);
}

KeyLookup KeyWalkMatch(const KeyWalk& walk) {
  return walk.First != walk.Last ? KeyLookup{KeyMatch::Partial, {}, 0} : walk.Longest;
}

// Puts the sequence in its place in the sorted table, or gives the one there the new key.
void PlaceKeySequence(KeyTable& table, std::string_view bytes, KeyPress key) {
  std::size_t at = FirstNotBefore(table, bytes);
  if (at < table.Count && table.Entries[at].Bytes == bytes) {
    table.Entries[at].Key = key;
    return;
  }
  if (table.Count == kKeyTableCapacity) return;
  auto entries = table.Entries.begin();
  std::copy_backward(entries + at, entries + table.Count, entries + table.Count + 1);
  table.Entries[at] = KeySequence{bytes, key};
  ++table.Count;
}

void AddKeySequence(KeyDecoder& decoder, std::string_view bytes, KeyPress key) {
  if (bytes.size() < 2 || bytes.size() > kLongestKeySequence || bytes[0] != kEscape) return;
  PlaceKeySequence(decoder.Table, bytes, key);
  if (decoder.Unit != KeyUnit::None && decoder.Unit != KeyUnit::Utf8)
    decoder.Walk = WalkBytes(decoder.Table, decoder.Pending.View());  // the table changed
}

void AddStandardKeys(KeyDecoder& decoder) {
  if (decoder.Table.Count == 0) {
    std::copy_n(kStandardTable.Entries.begin(), kStandardTable.Count,
                decoder.Table.Entries.begin());
    decoder.Table.Count = kStandardTable.Count;
    return;
  }
  for (std::size_t i = 0; i < kStandardTable.Count; ++i)
    AddKeySequence(decoder, kStandardTable.Entries[i].Bytes.View(), kStandardTable.Entries[i].Key);
}

void AddKeyStrings(KeyDecoder& decoder, KeyStringLookup lookup) {
  for (const NamedKey& named : kNamedKeys) AddKeyString(decoder, lookup, named.Name, named.Key);
  for (const FunctionKeyGroup& group : kFunctionKeyGroups) {
    for (int n = 1; n <= 12; ++n) {
      FixedText<7> name("kf");
      AppendNumber(name, group.FirstNumber + n - 1);
      AddKeyString(decoder, lookup, name.CStr(), Extended(FunctionKey(n).*group.Code));
    }
  }
}

void AddTerminfoKeys(KeyDecoder& decoder) { AddKeyStrings(decoder, TerminfoRaw); }

int EscapeTimeFromEnvironment(const char* value) {
  if (value == nullptr) return kDefaultEscapeTimeMs;
  char* end = nullptr;
  errno = 0;
  long number = std::strtol(value, &end, 0);
  if (end == value || *end != '\0' || errno != 0 || number < 0 || number > INT_MAX)
    return kDefaultEscapeTimeMs;
  return static_cast<int>(number);
}

void FeedBytes(KeyDecoder& decoder, std::string_view bytes, long long nowMs) {
  if (bytes.empty()) return;
  for (std::optional<long long> end = KeyDeadline(decoder); end && *end < nowMs;
       end = KeyDeadline(decoder))
    Expire(decoder);
  bool afterEscape =
      decoder.EscapeAloneMs && nowMs - *decoder.EscapeAloneMs <= SequenceTimeMs(decoder);
  decoder.EscapeAloneMs.reset();
  decoder.LastByteMs = nowMs;
  if (afterEscape && decoder.Unit == KeyUnit::None &&
      SequenceAfterEscape(bytes[0]) != KeyUnit::None) {
    StartUnit(decoder, kEscape);  // the rest of a key already taken as Escape
    decoder.Discard = true;
  }
  for (char byte : bytes) FeedByte(decoder, byte);
}

void FeedTime(KeyDecoder& decoder, long long nowMs) {
  for (std::optional<long long> end = KeyDeadline(decoder); end && *end <= nowMs;
       end = KeyDeadline(decoder))
    Expire(decoder);
}

std::optional<long long> KeyDeadline(const KeyDecoder& decoder) {
  if (decoder.Unit == KeyUnit::None) return std::nullopt;
  bool lone = decoder.Unit == KeyUnit::Escape && decoder.Length == 1;
  return decoder.LastByteMs + (lone ? decoder.EscapeTimeMs : SequenceTimeMs(decoder));
}

void FeedTimeout(KeyDecoder& decoder) {
  while (std::optional<long long> end = KeyDeadline(decoder)) FeedTime(decoder, *end);
}

bool WaitingForMore(const KeyDecoder& decoder) { return decoder.Unit != KeyUnit::None; }

std::optional<KeyPress> TakeKey(KeyDecoder& decoder) {
  KeyQueue& queue = decoder.Keys;
  if (queue.Count == 0) return std::nullopt;
  KeyPress key = queue.Keys[queue.First];
  queue.First = (queue.First + 1) % kKeyQueueCapacity;
  --queue.Count;
  return key;
}

void AwaitCursorReport(KeyDecoder& decoder) {
  decoder.AwaitingCursorReport = true;
  decoder.Report.reset();
}

bool CursorReportArrived(const KeyDecoder& decoder) { return decoder.Report.has_value(); }

std::optional<CursorReport> TakeArrivedCursorReport(KeyDecoder& decoder) {
  std::optional<CursorReport> report = decoder.Report;
  decoder.Report.reset();
  return report;
}
