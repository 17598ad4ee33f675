// Turns the bytes a terminal sends into PC keys: character codes for ordinary keys and
// control keys, extended codes (PC scan codes) for cursor, editing and function keys. Escape
// sequences come from a table of byte sequences (the usual xterm, VT and Linux console forms,
// and the terminal's own key strings from terminfo). The decoder never reads a clock: the
// caller feeds it bytes, and a timeout when no byte came for a short while, which is how a
// lone Escape is told from the start of a sequence.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"

// One byte sequence and the key it stands for.
struct KeySequence {
  std::string Bytes;
  KeyPress Key;
};

// A cursor position report (the answer to "\033[6n"), columns and rows from 1.
struct CursorReport {
  int Column = 1;
  int Row = 1;
};

struct KeyDecoder {
  std::vector<KeySequence> Table;   // sequences that begin with Escape, no two alike
  std::string Pending;              // bytes received but not yet decoded
  std::deque<KeyPress> Keys;        // decoded keys, oldest first
  bool Utf8 = true;                 // bytes from 128 on are UTF-8 (else they are ignored)
  // Set while a cursor position report is expected; such a report is then taken as one
  // instead of as a key that sends the same bytes (Shift+F3 sends "\033[1;2R").
  bool AwaitingCursorReport = false;
  std::optional<CursorReport> Report;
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

// Looks the start of the bytes up in the table.
KeyLookup LookupKey(const std::vector<KeySequence>& table, std::string_view bytes);

// Adds a sequence, replacing the key of the same sequence if it is there already. Only
// sequences that begin with Escape and have more bytes are taken: single bytes are decoded
// by their code.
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

// Decodes the bytes; complete keys are queued, an incomplete sequence waits in Pending.
void FeedBytes(KeyDecoder& decoder, std::string_view bytes);

// Tells the decoder that no byte came for the escape time: a lone Escape becomes the Escape
// key, and an unfinished sequence is dropped.
void FeedTimeout(KeyDecoder& decoder);

// True while bytes wait for more: the caller should feed a timeout if none come.
bool WaitingForMore(const KeyDecoder& decoder);

// Takes the oldest decoded key.
std::optional<KeyPress> TakeKey(KeyDecoder& decoder);
