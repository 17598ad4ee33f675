// Turns the bytes a terminal sends into PC keys: character codes for ordinary keys and
// control keys, extended codes (PC scan codes) for cursor, editing, function and Alt keys.
// Escape sequences come from a table of byte sequences (the usual xterm, VT and Linux console
// forms, and the terminal's own key strings from terminfo); every other sequence is read by
// its ECMA-48 grammar (CSI, SS3, OSC, DCS, APC, PM, SOS, X10 mouse reports) up to its end,
// however long, and swallowed whole.
//
// Timing. The decoder never reads a clock: the caller passes the time (milliseconds on a
// clock that never goes back) with every read, and feeds the time again when nothing came.
// - An Escape followed by nothing for the Escape time (ESCDELAY, 50 ms) is the Escape key.
// - An Escape followed, in the same read or within the Escape time, by a printable byte is
//   that character's Alt key (0 and its PC scan code); by a key's sequence, that key's Alt
//   form; by one of "[ O ] P _ ^ X", the start of a sequence.
// - A sequence once begun waits for its next byte for the sequence time (500 ms, or the
//   Escape time if that is longer); a key split within it still decodes. A sequence that
//   stops longer than that is dropped: never half a key, never an Escape and loose letters.
// - When an Escape was taken alone and the rest of a sequence follows it within the sequence
//   time ("[" or "O" ...), that rest is dropped whole: the key already counted as Escape.
//
// Pastes. A terminal in bracketed-paste mode sends "\033[200~" before pasted text and
// "\033[201~" after it. The marks give no key; every key decoded between them is marked as
// pasted, so the program can take it as text and never as a command.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/console/key_press.h"
#include "platform/files/fixed_text.h"

// A cursor position report (the answer to "\033[6n"), columns and rows from 1.
struct CursorReport {
  int Column = 1;
  int Row = 1;
};

// The longest key sequence the table takes; longer sequences are only ever swallowed.
constexpr std::size_t kLongestKeySequence = 32;

// One byte sequence and the key it stands for.
struct KeySequence {
  FixedText<kLongestKeySequence> Bytes;
  KeyPress Key;
};

// The table holds every standard sequence (AddStandardKeys) and every key string a terminal
// description can give (AddKeyStrings), all of them different.
constexpr std::size_t kStandardKeySequences = 133;
constexpr std::size_t kTerminfoKeyStrings = 60;
constexpr std::size_t kKeyTableCapacity = kStandardKeySequences + kTerminfoKeyStrings;

// The sequences that begin with Escape, sorted by their bytes, no two alike: the first Count
// entries. A full table takes no new sequence (it still takes a new key for one it has).
struct KeyTable {
  std::array<KeySequence, kKeyTableCapacity> Entries{};
  std::size_t Count = 0;
};

// Decoded keys waiting to be taken: Count of them from First on, oldest first, wrapping
// round. It holds more keys than one read of the terminal (256 bytes) and the bytes held
// back before it can give, each byte at most one key. Type-ahead can still fill it: what was
// typed during a long compilation reaches the queue at once while a cursor report is
// awaited. A full queue drops the newest keys, as a PC's keyboard buffer does (which holds
// 15), so no flood of input makes the program do more than 512 keys' worth.
constexpr std::size_t kKeyQueueCapacity = 512;
struct KeyQueue {
  std::array<KeyPress, kKeyQueueCapacity> Keys{};
  std::size_t First = 0;
  std::size_t Count = 0;
};

// How a run of bytes matches the table.
enum class KeyMatch {
  Whole,    // a sequence of the table begins the bytes
  Partial,  // the bytes begin a longer sequence of the table: wait for more
  None,
};

struct KeyLookup {
  KeyMatch Match = KeyMatch::None;
  KeyPress Key;
  std::size_t Length = 0;  // bytes taken by a whole match
};

// A look-up carried along the bytes one at a time, as the decoder takes them: the sequences of
// the table that begin with the bytes walked and are longer (entries First to Last), and the
// longest sequence the bytes begin with. A new byte narrows the sequences on that byte alone.
struct KeyWalk {
  std::size_t First = 0;
  std::size_t Last = 0;
  std::size_t Depth = 0;  // the bytes walked
  KeyLookup Longest;
};

// The Escape time when ESCDELAY does not set one, and the least time a begun sequence waits.
constexpr int kDefaultEscapeTimeMs = 50;
constexpr int kSequenceTimeMs = 500;

// What the decoder is in the middle of.
enum class KeyUnit : std::uint8_t {
  None,          // between keys
  Escape,        // an Escape, perhaps the start of a sequence
  Control,       // CSI or SS3: parameter bytes, intermediate bytes, then a final byte
  LinuxKey,      // "\033[[" and one more byte: the Linux console's F1-F5
  X10Mouse,      // "\033[M" and three bytes of button and position
  String,        // OSC, DCS, APC, PM or SOS, up to ST ("\033\\") or BEL
  StringEscape,  // an Escape inside a string: the end if a backslash follows
  Utf8,          // a UTF-8 character waiting for its continuation bytes
};

struct KeyDecoder {
  KeyTable Table;
  KeyQueue Keys;
  bool Utf8 = true;  // bytes from 128 on are UTF-8 (else they are ignored)
  int EscapeTimeMs = kDefaultEscapeTimeMs;

  // The unit being decoded: its first bytes (all of them up to kLongestKeySequence), how
  // many it has, and when its last byte came.
  KeyUnit Unit = KeyUnit::None;
  FixedText<kLongestKeySequence> Pending;
  std::size_t Length = 0;
  long long LastByteMs = 0;
  int BytesLeft = 0;           // X10Mouse and Utf8: bytes still to come
  std::size_t GrammarEnd = 0;  // where the grammar ended the unit while the table waited
  KeyWalk Walk;                // the unit's kept bytes looked up in the table
  bool Meta = false;           // an Escape before it: the next key is its Alt form
  bool Discard = false;        // the unit is the rest of a key taken as Escape
  bool Pasting = false;        // between a paste's start and end marks
  std::optional<long long> EscapeAloneMs;  // when the last Escape taken alone came

  // Set while a cursor position report is expected; such a report is then taken as one
  // instead of as a key that sends the same bytes (Shift+F3 sends "\033[1;2R").
  bool AwaitingCursorReport = false;
  std::optional<CursorReport> Report;
};

// Looks the start of the bytes up in the table.
KeyLookup LookupKey(const KeyTable& table, std::string_view bytes);

// The walk before any byte, one byte further, and what it has found: LookupKey's answer for
// the bytes walked. The table must not change during a walk.
KeyWalk StartKeyWalk(const KeyTable& table);
void StepKeyWalk(const KeyTable& table, KeyWalk& walk, char byte);
KeyLookup KeyWalkMatch(const KeyWalk& walk);

// Adds a sequence, replacing the key of the same sequence if it is there already (the later
// key wins). Only sequences that begin with Escape and have more bytes, at most
// kLongestKeySequence, are taken: single bytes are decoded by their code. A new sequence is
// dropped when the table is full.
void AddKeySequence(KeyDecoder& decoder, std::string_view bytes, KeyPress key);

// Adds the sequences of xterm, VT220, rxvt and the Linux console, with the xterm modifier
// forms (Shift, Alt, Ctrl).
void AddStandardKeys(KeyDecoder& decoder);

// Adds the key strings a terminal description gives, found by their terminfo names (kcuu1,
// kf1, ...) through lookup, which returns nullptr for a string the terminal lacks.
using KeyStringLookup = const char* (*)(const char* name);
void AddKeyStrings(KeyDecoder& decoder, KeyStringLookup lookup);

// Adds the key strings of the terminal description loaded by setupterm.
void AddTerminfoKeys(KeyDecoder& decoder);

// The Escape time ESCDELAY asks for, read as ncurses reads it (a whole non-negative number
// of milliseconds, C notation); the default when it is unset or not such a number.
int EscapeTimeFromEnvironment(const char* value);

// Decodes the bytes that arrived at nowMs; complete keys are queued, an unfinished one waits.
void FeedBytes(KeyDecoder& decoder, std::string_view bytes, long long nowMs);

// Tells the decoder the time is nowMs and no byte came since the last ones: a wait that has
// run out is decided (a lone Escape becomes the Escape key, an unfinished sequence is
// dropped).
void FeedTime(KeyDecoder& decoder, long long nowMs);

// When the caller should feed the time if no byte comes first; nothing while no wait runs.
std::optional<long long> KeyDeadline(const KeyDecoder& decoder);

// Lets every running wait run out: as if no byte came for as long as any wait lasts.
void FeedTimeout(KeyDecoder& decoder);

// True while bytes wait for more: the caller should feed the time at the deadline.
bool WaitingForMore(const KeyDecoder& decoder);

// Takes the oldest decoded key.
std::optional<KeyPress> TakeKey(KeyDecoder& decoder);

// The cursor position report the terminal host asks for. AwaitCursorReport, before the
// request is sent, makes the decoder take such a report as one (until one came) and drops a
// report that came earlier; TakeArrivedCursorReport hands over the report once it came.
void AwaitCursorReport(KeyDecoder& decoder);
bool CursorReportArrived(const KeyDecoder& decoder);
std::optional<CursorReport> TakeArrivedCursorReport(KeyDecoder& decoder);
