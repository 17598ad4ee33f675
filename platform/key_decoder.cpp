// The key decoder: single bytes by their code, UTF-8 characters through code page 437, and
// escape sequences through the table, with unknown control sequences swallowed whole so that
// their bytes never turn into an Escape and letters.
#include "platform/key_decoder.h"

#include <array>
#include <string>

#include <term.h>

#include "platform/code_page_437.h"

namespace {

constexpr char kEscape = '\033';
// An unfinished sequence longer than this is garbage, not a key still arriving.
constexpr std::size_t kLongestSequence = 32;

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
constexpr std::array<Modifier, 3> kModifiers{{{2, &PcKey::Shift}, {3, &PcKey::Alt},
                                              {5, &PcKey::Ctrl}}};

// Keys whose sequences end in a letter: CSI letter, SS3 letter, CSI 1;m letter.
struct LetterKey {
  char Final;
  PcKey Key;
  bool CsiPlain;  // CSI letter alone is this key too (not for F1-F4: CSI R is a report)
};
constexpr std::array<LetterKey, 10> kLetterKeys{{
    {'A', kUp, true},   {'B', kDown, true},          {'C', kRight, true},
    {'D', kLeft, true}, {'H', kHome, true},          {'F', kEnd, true},
    {'P', FunctionKey(1), false}, {'Q', FunctionKey(2), false},
    {'R', FunctionKey(3), false}, {'S', FunctionKey(4), false},
}};

// Keys that send CSI n ~ and CSI n;m ~ (VT220, xterm, rxvt, Linux console).
struct TildeKey {
  int Number;
  PcKey Key;
};
constexpr std::array<TildeKey, 20> kTildeKeys{{
    {1, kHome},           {2, kInsert},         {3, kDelete},         {4, kEnd},
    {5, kPageUp},         {6, kPageDown},       {7, kHome},           {8, kEnd},
    {11, FunctionKey(1)}, {12, FunctionKey(2)}, {13, FunctionKey(3)}, {14, FunctionKey(4)},
    {15, FunctionKey(5)}, {17, FunctionKey(6)}, {18, FunctionKey(7)}, {19, FunctionKey(8)},
    {20, FunctionKey(9)}, {21, FunctionKey(10)}, {23, FunctionKey(11)}, {24, FunctionKey(12)},
}};

// Terminfo key string names and their keys.
struct NamedKey {
  const char* Name;
  KeyPress Key;
};
constexpr std::array<NamedKey, 12> kNamedKeys{{
    {"kcuu1", Extended(72)}, {"kcud1", Extended(80)}, {"kcub1", Extended(75)},
    {"kcuf1", Extended(77)}, {"khome", Extended(71)}, {"kend", Extended(79)},
    {"kpp", Extended(73)},   {"knp", Extended(81)},   {"kich1", Extended(82)},
    {"kdch1", Extended(83)}, {"kcbt", Extended(15)},  {"kent", Character(13)},
}};

// The terminfo numbering of function keys: kf1-kf12 alone, then 12 each with Shift, Ctrl,
// Ctrl+Shift (not a PC key) and Alt.
struct FunctionKeyGroup {
  int FirstNumber;
  std::uint8_t PcKey::*Code;
};
constexpr std::array<FunctionKeyGroup, 4> kFunctionKeyGroups{{
    {1, &PcKey::Plain}, {13, &PcKey::Shift}, {25, &PcKey::Ctrl}, {49, &PcKey::Alt}}};

// The key a single byte other than Escape stands for.
KeyPress KeyForByte(std::uint8_t byte) {
  switch (byte) {
    case 0: return Extended(3);    // Ctrl-@
    case 10: return Character(13);  // LF from a terminal that maps Enter so
    case 127: return Character(8);  // the usual Backspace
    default: return Character(byte);
  }
}

// The length of the UTF-8 sequence a lead byte begins, 0 for a byte that cannot begin one.
std::size_t Utf8Length(std::uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Decodes a UTF-8 character at the start of Pending; returns the bytes taken, 0 if more are
// needed. Characters outside the code page, and the ones it shows for control codes, are
// dropped; so are bytes that are not UTF-8.
std::size_t DecodeUtf8(KeyDecoder& decoder) {
  const std::string& bytes = decoder.Pending;
  auto lead = static_cast<std::uint8_t>(bytes[0]);
  std::size_t length = decoder.Utf8 ? Utf8Length(lead) : 0;
  if (length == 0) return 1;
  char32_t character = lead & (0x3F >> (length - 1));
  for (std::size_t i = 1; i < length; ++i) {
    if (i == bytes.size()) return 0;
    auto next = static_cast<std::uint8_t>(bytes[i]);
    if ((next & 0xC0) != 0x80) return 1;
    character = (character << 6) | (next & 0x3F);
  }
  std::optional<std::uint8_t> byte = UnicodeToCp437(character);
  if (byte && *byte >= 128) decoder.Keys.push_back(Character(*byte));
  return length;
}

// The byte classes of a control sequence: parameters, intermediates, the final byte.
bool IsParameterByte(char c) { return c >= 0x30 && c <= 0x3F; }
bool IsIntermediateByte(char c) { return c >= 0x20 && c <= 0x2F; }
bool IsFinalByte(char c) { return c >= 0x40 && c <= 0x7E; }

// The length of the CSI or SS3 sequence the bytes begin with, 0 while it is unfinished; an
// unfinished one longer than any key is garbage, taken whole. A sequence broken by a byte
// that cannot be in it ends before that byte.
std::size_t ControlSequenceLength(std::string_view bytes) {
  if (bytes[1] == '[' && bytes.size() > 2 && bytes[2] == '[')  // Linux console F1-F5
    return bytes.size() >= 4 ? 4 : 0;
  std::size_t i = 2;
  while (i < bytes.size() && IsParameterByte(bytes[i])) ++i;
  while (i < bytes.size() && IsIntermediateByte(bytes[i])) ++i;
  if (i == bytes.size()) return bytes.size() > kLongestSequence ? bytes.size() : 0;
  return IsFinalByte(bytes[i]) ? i + 1 : i;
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

// The longest sequence of the table that begins the bytes.
KeyLookup LongestWhole(const std::vector<KeySequence>& table, std::string_view bytes) {
  KeyLookup best;
  for (const KeySequence& sequence : table)
    if (bytes.starts_with(sequence.Bytes) && sequence.Bytes.size() > best.Length)
      best = KeyLookup{KeyMatch::Whole, sequence.Key, sequence.Bytes.size()};
  return best;
}

// Decodes what begins with Escape; returns the bytes taken, 0 if more are needed.
std::size_t DecodeEscape(KeyDecoder& decoder) {
  std::string_view bytes = decoder.Pending;
  if (bytes.size() == 1) return 0;
  bool control = bytes[1] == '[' || bytes[1] == 'O';
  if (control && decoder.AwaitingCursorReport) {
    std::size_t length = ControlSequenceLength(bytes);
    if (length == 0) return 0;
    CursorReport report;
    if (ReadCursorReport(bytes.substr(0, length), report)) {
      decoder.Report = report;
      decoder.AwaitingCursorReport = false;
      return length;
    }
  }
  KeyLookup found = LookupKey(decoder.Table, bytes);
  if (found.Match == KeyMatch::Partial) return 0;
  if (found.Match == KeyMatch::Whole) {
    decoder.Keys.push_back(found.Key);
    return found.Length;
  }
  if (control) return ControlSequenceLength(bytes);
  decoder.Keys.push_back(Character(27));
  return 1;
}

// Decodes one key (or drops one piece) at the start of Pending; returns the bytes taken, 0
// if more are needed.
std::size_t DecodeOne(KeyDecoder& decoder) {
  auto byte = static_cast<std::uint8_t>(decoder.Pending[0]);
  if (byte == kEscape) return DecodeEscape(decoder);
  if (byte >= 0x80) return DecodeUtf8(decoder);
  decoder.Keys.push_back(KeyForByte(byte));
  return 1;
}

// Decodes Pending as far as it goes.
void Decode(KeyDecoder& decoder) {
  while (!decoder.Pending.empty()) {
    std::size_t taken = DecodeOne(decoder);
    if (taken == 0) return;
    decoder.Pending.erase(0, taken);
  }
}

// A control sequence: Escape, '[' and the body.
std::string Csi(std::string_view body) { return std::string("\033[") + std::string(body); }

// Adds a letter key's plain and modified forms.
void AddLetterKey(KeyDecoder& decoder, const LetterKey& key) {
  std::string final(1, key.Final);
  AddKeySequence(decoder, "\033O" + final, Extended(key.Key.Plain));
  if (key.CsiPlain) AddKeySequence(decoder, Csi(final), Extended(key.Key.Plain));
  for (const Modifier& modifier : kModifiers)
    AddKeySequence(decoder, Csi("1;" + std::to_string(modifier.Parameter) + final),
                   Extended(key.Key.*modifier.Code));
}

// Adds a tilde key's plain and modified forms.
void AddTildeKey(KeyDecoder& decoder, const TildeKey& key) {
  std::string number = std::to_string(key.Number);
  AddKeySequence(decoder, Csi(number + "~"), Extended(key.Key.Plain));
  for (const Modifier& modifier : kModifiers)
    AddKeySequence(decoder, Csi(number + ";" + std::to_string(modifier.Parameter) + "~"),
                   Extended(key.Key.*modifier.Code));
}

// The terminfo string of the loaded terminal, nullptr when it has none.
const char* TerminfoString(const char* name) {
  const char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return nullptr;
  return value;
}

}  // namespace

KeyLookup LookupKey(const std::vector<KeySequence>& table, std::string_view bytes) {
  for (const KeySequence& sequence : table)
    if (sequence.Bytes.size() > bytes.size() && sequence.Bytes.starts_with(bytes))
      return KeyLookup{KeyMatch::Partial, {}, 0};
  return LongestWhole(table, bytes);
}

void AddKeySequence(KeyDecoder& decoder, std::string_view bytes, KeyPress key) {
  if (bytes.size() < 2 || bytes[0] != kEscape) return;
  for (KeySequence& sequence : decoder.Table) {
    if (sequence.Bytes == bytes) {
      sequence.Key = key;
      return;
    }
  }
  decoder.Table.push_back(KeySequence{std::string(bytes), key});
}

void AddStandardKeys(KeyDecoder& decoder) {
  for (const LetterKey& key : kLetterKeys) AddLetterKey(decoder, key);
  for (const TildeKey& key : kTildeKeys) AddTildeKey(decoder, key);
  for (int n = 1; n <= 5; ++n)  // Linux console F1-F5
    AddKeySequence(decoder, Csi(std::string{'[', static_cast<char>('A' + n - 1)}),
                   Extended(FunctionKey(n).Plain));
  AddKeySequence(decoder, Csi("Z"), Extended(15));   // Shift+Tab
  AddKeySequence(decoder, "\033OM", Character(13));  // keypad Enter in application mode
}

void AddKeyStrings(KeyDecoder& decoder, KeyStringLookup lookup) {
  auto add = [&](const std::string& name, KeyPress key) {
    if (const char* bytes = lookup(name.c_str())) AddKeySequence(decoder, bytes, key);
  };
  for (const NamedKey& named : kNamedKeys) add(named.Name, named.Key);
  for (const FunctionKeyGroup& group : kFunctionKeyGroups)
    for (int n = 1; n <= 12; ++n)
      add("kf" + std::to_string(group.FirstNumber + n - 1), Extended(FunctionKey(n).*group.Code));
}

void AddTerminfoKeys(KeyDecoder& decoder) { AddKeyStrings(decoder, TerminfoString); }

void FeedBytes(KeyDecoder& decoder, std::string_view bytes) {
  decoder.Pending.append(bytes);
  Decode(decoder);
}

void FeedTimeout(KeyDecoder& decoder) {
  while (!decoder.Pending.empty()) {
    if (decoder.Pending.size() == 1 && decoder.Pending[0] == kEscape) {
      decoder.Keys.push_back(Character(27));
      decoder.Pending.clear();
      return;
    }
    KeyLookup found = LongestWhole(decoder.Table, decoder.Pending);
    if (found.Match != KeyMatch::Whole) {
      decoder.Pending.clear();  // an unfinished sequence: never half a key
      return;
    }
    decoder.Keys.push_back(found.Key);
    decoder.Pending.erase(0, found.Length);
    Decode(decoder);
  }
}

bool WaitingForMore(const KeyDecoder& decoder) { return !decoder.Pending.empty(); }

std::optional<KeyPress> TakeKey(KeyDecoder& decoder) {
  if (decoder.Keys.empty()) return std::nullopt;
  KeyPress key = decoder.Keys.front();
  decoder.Keys.pop_front();
  return key;
}
