// The key decoder fed bytes in reads at chosen times, as the terminal host feeds it. Besides
// not crashing it must hold:
// - every key is a key a PC keyboard gives (a character code, or an extended code the BIOS
//   has);
// - never more keys than bytes;
// - once every wait has run out nothing waits (no deadline, no Alt prefix left over);
// - reads at the same moment decode alike however the bytes are cut into reads;
// - a complete sequence the table does not know changes nothing: the keys that follow it are
//   the keys without it (no byte of it, printable or not, becomes a key), the paste marks
//   aside;
// - the table looks bytes up as a plain list of {bytes, key} searched one by one does, the
//   standard table and one with each read added as a sequence (later keys replace earlier
//   ones, a full table takes no new sequence): every start of the bytes walked one byte at a
//   time, and the whole by LookupKey.
// Input: byte 0 picks the Escape time, UTF-8 and whether a cursor report is awaited (not for
// the unknown sequence, which may be a report); then reads, each a control byte (length in
// the low five bits, the gap before it in the top three) and its bytes. The first read's
// bytes also shape the unknown sequence.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/console/key_decoder.h"

namespace {

// The extended codes of the PC keyboard BIOS (enhanced keyboard, INT 16h function 10h).
bool IsBiosExtendedCode(std::uint8_t code) {
  if (code == 1 || code == 3 || code == 55) return true;  // Alt+Esc, NUL, Alt+keypad *
  if (code >= 14 && code <= 28) return true;  // Alt+Backspace, Shift+Tab, Alt+Q-], Alt+Enter
  if (code >= 30 && code <= 41) return true;  // Alt+A-`
  if (code >= 43 && code <= 53) return true;  // Alt+\ to Alt+/
  if (code >= 59 && code <= 68) return true;  // F1-F10
  if (code >= 71 && code <= 83) return true;  // the cursor block and keypad
  return code >= 84 && code <= 166 && code != 154 && code != 156 && code != 158;
}

bool IsPcKey(KeyPress key) { return key.Extended ? IsBiosExtendedCode(key.Code) : key.Code != 0; }

[[noreturn]] void Fail(const char* what) {
  fprintf(stderr, "key decoder: %s\n", what);
  std::abort();
}

// Takes every decoded key, after the keys already there.
void TakeInto(KeyDecoder& decoder, std::vector<KeyPress>& keys) {
  while (std::optional<KeyPress> key = TakeKey(decoder)) keys.push_back(*key);
}

std::vector<KeyPress> TakeAll(KeyDecoder& decoder) {
  std::vector<KeyPress> keys;
  keys.reserve(decoder.Keys.Count);
  TakeInto(decoder, keys);
  return keys;
}

bool SameKey(KeyPress a, KeyPress b) {
  return a.Code == b.Code && a.Extended == b.Extended && a.Pasted == b.Pasted;
}

bool SameKeys(const std::vector<KeyPress>& a, const std::vector<KeyPress>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), SameKey);
}

void CheckKeys(const std::vector<KeyPress>& keys, std::size_t bytes) {
  for (KeyPress key : keys)
    if (!IsPcKey(key)) Fail("a key no PC keyboard gives");
  if (keys.size() > bytes) Fail("more keys than bytes");
}

// Lets every wait run out and checks that nothing is left waiting.
void Drain(KeyDecoder& decoder) {
  FeedTimeout(decoder);
  if (WaitingForMore(decoder) || KeyDeadline(decoder) || decoder.Meta)
    Fail("something still waits after every wait ran out");
}

struct Read {
  long long AtMs;
  std::string_view Bytes;  // in the input
};

constexpr long long kGapsMs[8] = {0, 5, 40, 50, 51, 100, 500, 2000};

// The bytes two texts begin with alike, compared one by one.
std::size_t CommonStart(std::string_view a, std::string_view b) {
  std::size_t common = 0;
  while (common < a.size() && common < b.size() && a[common] == b[common]) ++common;
  return common;
}

// A complete sequence the table has no key for, shaped by the bytes; empty if the shape
// happens to begin with a key of the table.
std::string UnknownSequence(const KeyDecoder& decoder, std::string_view shape) {
  static const char kIntroducers[] = "]P_^X";
  std::uint8_t pick = shape.empty() ? 0 : static_cast<std::uint8_t>(shape[0]);
  std::string_view body = shape.empty() ? shape : shape.substr(1);
  std::string sequence;
  switch (pick % 4) {
    case 0:  // CSI or SS3: parameters and intermediates, a final byte
    case 1: {
      sequence = pick % 4 == 0 ? "\033[" : "\033O";
      for (std::size_t i = 0; i + 1 < body.size(); ++i)
        sequence += static_cast<char>(0x20 + static_cast<std::uint8_t>(body[i]) % 32);
      if (sequence.size() == 2) sequence += '0';
      char last = body.empty() ? '~' : body.back();
      sequence += static_cast<char>(0x40 + static_cast<std::uint8_t>(last) % 63);
      break;
    }
    case 2: {  // a string, ended by ST or BEL
      sequence = std::string("\033") + kIntroducers[pick / 4 % 5];
      for (char c : body) sequence += static_cast<char>(0x20 + static_cast<std::uint8_t>(c) % 95);
      sequence += pick & 0x80 ? "\a" : "\033\\";
      break;
    }
    default:  // an X10 mouse report
      sequence = "\033[M";
      for (std::size_t i = 0; i < 3; ++i) sequence += i < body.size() ? body[i] : ' ';
      break;
  }
  for (std::size_t i = 0; i < decoder.Table.Count; ++i) {
    // One begins the other. Compared byte by byte here, as in every look at the table below:
    // memcmp is traced by the fuzzer on every call, which costs more than the compare.
    std::string_view key = decoder.Table.Entries[i].Bytes.View();
    std::size_t common = CommonStart(sequence, key);
    if (common == key.size() || common == sequence.size()) return {};
  }
  // The paste marks give no key but do change the keys after them.
  if (sequence == "\033[200~" || sequence == "\033[201~") return {};
  return sequence;
}

// The table as a plain list, in the order the sequences were added.
// A sequence of the list, its bytes held in place: a copy of the list allocates once.
struct ReferenceSequence {
  std::array<char, kLongestKeySequence> Bytes{};
  std::size_t Length = 0;

  explicit ReferenceSequence(std::string_view bytes) : Length(bytes.size()) {
    std::copy(bytes.begin(), bytes.end(), Bytes.begin());
  }
  std::string_view View() const { return {Bytes.data(), Length}; }
};
using ReferenceTable = std::vector<std::pair<ReferenceSequence, KeyPress>>;

ReferenceTable ReferenceOf(const KeyDecoder& decoder) {
  ReferenceTable table;
  for (std::size_t i = 0; i < decoder.Table.Count; ++i)
    table.emplace_back(ReferenceSequence(decoder.Table.Entries[i].Bytes.View()),
                       decoder.Table.Entries[i].Key);
  return table;
}

void ReferenceAdd(ReferenceTable& table, std::string_view bytes, KeyPress key) {
  if (bytes.size() < 2 || bytes.size() > kLongestKeySequence || bytes[0] != '\033') return;
  for (auto& [known, knownKey] : table) {
    if (known.Length == bytes.size() && CommonStart(known.View(), bytes) == bytes.size()) {
      knownKey = key;
      return;
    }
  }
  if (table.size() < kKeyTableCapacity) table.emplace_back(ReferenceSequence(bytes), key);
}

// The starts of the bytes that are looked up: lengths 0 to one past the longest sequence.
constexpr std::size_t kStarts = kLongestKeySequence + 2;
using ReferenceLookups = std::array<KeyLookup, kStarts>;

// What the plain list answers for every start of the bytes, from one pass over it: a start is
// Partial when a longer sequence begins with it, else Whole for the longest sequence it
// begins with, else None.
ReferenceLookups ReferenceLookup(const ReferenceTable& table, std::string_view bytes) {
  // For each length: the longest sequence that shares exactly that many of the bytes, then
  // (from the longest length down) that begins with at least that many; and the sequence that
  // is exactly that many of them.
  std::array<std::size_t, kStarts> longestAlong{};
  std::array<const KeyPress*, kStarts> exactly{};
  for (const auto& [known, key] : table) {
    std::size_t common = std::min(CommonStart(known.View(), bytes), kStarts - 1);
    longestAlong[common] = std::max(longestAlong[common], known.Length);
    if (common == known.Length && known.Length != 0) exactly[common] = &key;
  }
  for (std::size_t length = kStarts - 1; length > 0; --length)
    longestAlong[length - 1] = std::max(longestAlong[length - 1], longestAlong[length]);
  ReferenceLookups lookups;
  KeyLookup whole;
  for (std::size_t length = 0; length < kStarts; ++length) {
    if (exactly[length] != nullptr) whole = KeyLookup{KeyMatch::Whole, *exactly[length], length};
    lookups[length] = longestAlong[length] > length ? KeyLookup{KeyMatch::Partial, {}, 0} : whole;
  }
  return lookups;
}

bool SameLookup(const KeyLookup& found, const KeyLookup& expected) {
  return found.Match == expected.Match && found.Length == expected.Length &&
         SameKey(found.Key, expected.Key);
}

// Every start of the bytes, up to one byte past the longest sequence, looks up alike: walked
// one byte at a time as the decoder walks them, and the longest of them by LookupKey.
void CheckLookups(const KeyDecoder& decoder, const ReferenceTable& reference,
                  std::string_view bytes) {
  if (decoder.Table.Count != reference.size()) Fail("the table lost or gained a sequence");
  ReferenceLookups expected = ReferenceLookup(reference, bytes);
  std::size_t longest = std::min(bytes.size(), kLongestKeySequence + 1);
  KeyWalk walk = StartKeyWalk(decoder.Table);
  for (std::size_t length = 0;; ++length) {
    if (!SameLookup(KeyWalkMatch(walk), expected[length])) Fail("the table looked bytes up wrong");
    if (length == longest) break;
    StepKeyWalk(decoder.Table, walk, bytes[length]);
  }
  if (!SameLookup(LookupKey(decoder.Table, bytes.substr(0, longest)), expected[longest]))
    Fail("the table looked bytes up wrong");
}

// False for bytes whose starts were looked up in the standard table by an earlier input: the
// table is the same for every input and a lookup depends on the table and the bytes alone, so
// the same check again finds nothing new. The bytes checked are kept in a fixed table by their
// hash, the last of each hash (nothing allocated, so no input looks like a leak); bytes not
// found there are checked.
bool FirstTimeOnStandard(std::string_view bytes) {
  using Checked = FixedText<kLongestKeySequence + 1>;
  static std::array<Checked, 1 << 15> checked;
  bytes = bytes.substr(0, Checked::kCapacity);
  Checked& slot = checked[std::hash<std::string_view>{}(bytes) % checked.size()];
  if (slot.View() == bytes && !bytes.empty()) return false;
  slot.Assign(bytes);
  return true;
}

// Looks up each read after an Escape (with the reads that follow it) in the standard table
// and in one that takes every read, and half of it, as sequences.
void CheckTable(const KeyDecoder& standard, const ReferenceTable& standardReference,
                const std::vector<Read>& reads) {
  KeyDecoder added = standard;
  // Each with room for all it takes, so neither grows as sequences are added. (Nothing that
  // holds memory is kept from one input to the next: libFuzzer runs an input again to look
  // for a leak when it leaves more allocated than it found.)
  ReferenceTable addedReference;
  addedReference.reserve(kKeyTableCapacity);
  addedReference.assign(standardReference.begin(), standardReference.end());
  std::string sequence;
  sequence.reserve(2 * kLongestKeySequence + 2);
  for (std::size_t i = 0; i < reads.size(); ++i) {
    sequence.assign(1, '\033');
    sequence += reads[i].Bytes;
    std::string_view whole = sequence;
    for (std::string_view bytes : {whole.substr(0, 1 + reads[i].Bytes.size() / 2), whole}) {
      KeyPress key{static_cast<std::uint8_t>(1 + i % 200), i % 2 == 0};
      AddKeySequence(added, bytes, key);
      ReferenceAdd(addedReference, bytes, key);
    }
  }
  for (std::size_t i = 0; i < reads.size(); ++i) {
    std::string& bytes = sequence;
    bytes.assign(1, '\033');
    for (std::size_t j = i; j < reads.size() && bytes.size() <= kLongestKeySequence; ++j)
      bytes += reads[j].Bytes;
    if (FirstTimeOnStandard(bytes)) CheckLookups(standard, standardReference, bytes);
    CheckLookups(added, addedReference, bytes);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const KeyDecoder kFresh = [] {
    KeyDecoder decoder;
    AddStandardKeys(decoder);
    return decoder;
  }();
  static const ReferenceTable kFreshReference = ReferenceOf(kFresh);
  if (size == 0) return 0;
  KeyDecoder start = kFresh;
  start.EscapeTimeMs = (data[0] & 3) * 40;
  start.Utf8 = (data[0] & 4) != 0;

  std::vector<Read> reads;
  reads.reserve(size / 2);  // each read takes two bytes of the input at least, or is the last
  long long now = 1000;
  for (std::size_t i = 1; i < size;) {
    std::size_t length = (data[i] & 31u) + 1;
    now += kGapsMs[data[i] >> 5];
    ++i;
    length = std::min(length, size - i);
    reads.push_back(Read{now, std::string_view(reinterpret_cast<const char*>(data + i), length)});
    i += length;
  }

  // The reads at their times, with the time fed at each deadline between them.
  KeyDecoder timed = start;
  timed.AwaitingCursorReport = (data[0] & 8) != 0;
  std::string all;
  all.reserve(size);
  std::vector<KeyPress> keys;
  for (const Read& read : reads) {
    for (std::optional<long long> end = KeyDeadline(timed); end && *end < read.AtMs;
         end = KeyDeadline(timed))
      FeedTime(timed, *end);
    FeedBytes(timed, read.Bytes, read.AtMs);
    all += read.Bytes;
    std::optional<long long> end = KeyDeadline(timed);
    if (end && *end < read.AtMs) Fail("a deadline already past");
    TakeInto(timed, keys);
    CheckKeys(keys, all.size());
  }
  Drain(timed);
  TakeInto(timed, keys);
  CheckKeys(keys, all.size());

  // All at one moment: whole, and byte by byte.
  KeyDecoder whole = start, split = start;
  whole.AwaitingCursorReport = split.AwaitingCursorReport = (data[0] & 8) != 0;
  FeedBytes(whole, all, 0);
  for (char byte : all) FeedBytes(split, std::string_view(&byte, 1), 0);
  Drain(whole);
  Drain(split);
  std::vector<KeyPress> wholeKeys = TakeAll(whole);
  CheckKeys(wholeKeys, all.size());
  if (!SameKeys(wholeKeys, TakeAll(split))) Fail("the cut into reads changed the keys");

  CheckTable(start, kFreshReference, reads);

  // An unknown sequence between two halves is as if it were not there.
  std::string unknown = UnknownSequence(start, reads.empty() ? std::string_view() : reads[0].Bytes);
  if (unknown.empty()) return 0;
  // Both decode the first half alike: it is decoded once.
  std::string before = all.substr(0, all.size() / 2), after = all.substr(all.size() / 2);
  KeyDecoder with = start;
  FeedBytes(with, before, 0);
  Drain(with);
  TakeAll(with);
  KeyDecoder without = with;
  FeedBytes(with, unknown + after, 100000);
  FeedBytes(without, after, 100000);
  Drain(with);
  Drain(without);
  if (!SameKeys(TakeAll(with), TakeAll(without))) Fail("an unknown sequence gave keys");
  return 0;
}
