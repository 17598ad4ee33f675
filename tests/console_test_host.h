// A console host for in-process tests: keys come from a script, time is a virtual clock that
// pauses advance, and nothing is drawn. Tests read the screen model directly.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console/console.h"

// The exit code with which a run ends when it asks for a key the script no longer has.
constexpr int kScriptExhausted = -1;

struct TestConsole {
  long long ClockMs = 0;  // advanced by every pause
  int Bells = 0;
  int Suspends = 0;
  int Presents = 0;
  int PauseCount = 0;
  std::function<void()> OnPause;  // called at every pause, after the clock has advanced
};

extern TestConsole TestHost;

// Installs the scripted host with an empty key script and a zero clock.
void StartTestConsole();

// Appends keys to the script.
void PushKey(std::uint8_t code);
void PushExtendedKey(std::uint8_t scanCode);
void PushText(std::string_view text);
// Appends a key as the decoder delivers it, and the characters of a paste (marked pasted).
void PushKeyPress(KeyPress key);
void PushPaste(std::string_view text);
// Appends a key script: positive numbers are character codes, negative ones extended keys.
void PushKeys(const std::vector<int>& keys);
// Makes the next key read find Ctrl-Break instead of a key.
void PushBreak();
std::size_t KeysLeft();

// The 80 characters of a row, code page 437 bytes.
std::string RowText(int row);
// The text of a row from a column on, without trailing blanks.
std::string RowTextTrimmed(int row, int fromColumn = 1);

// PC extended key codes used by the tests.
namespace Keys {
constexpr std::uint8_t Up = 72, Down = 80, Left = 75, Right = 77, Home = 71, End = 79;
constexpr std::uint8_t PgUp = 73, PgDn = 81, Ins = 82, Del = 83, F1 = 59;
constexpr std::uint8_t Enter = 13, Escape = 27, Backspace = 8;
}  // namespace Keys
