// The scripted console host.
#include "tests/console_test_host.h"

#include <deque>

#include "platform/process/program_end.h"

// Feeds the console from a queue instead of a keyboard: the push functions append events at the
// back, and the key wait takes them from the front. The other callbacks draw and sleep nowhere;
// they count calls or advance a virtual clock in shared state that tests read. StartTestConsole
// empties the queue and the counters, so keys must be pushed after it.
TestConsole TestHost;

namespace {

// A scripted event: a key, or Ctrl-Break when Break is set.
struct ScriptedKey {
  KeyPress Key;
  bool Break = false;
};

std::deque<ScriptedKey> Script;

void TestPresent() { ++TestHost.Presents; }

std::optional<KeyPress> TestWaitKey() {
  // Ends the run rather than blocking on a key that will never come. EndProgram must not return
  // here, since front() on an empty deque is undefined.
  if (Script.empty()) EndProgram(kScriptExhausted);
  ScriptedKey next = Script.front();
  Script.pop_front();
  if (next.Break) return std::nullopt;
  return next.Key;
}

void TestPause(int milliseconds) {
  TestHost.ClockMs += milliseconds;
  ++TestHost.PauseCount;
  if (TestHost.OnPause) TestHost.OnPause();
}
void TestBell() { ++TestHost.Bells; }
void TestSuspend() { ++TestHost.Suspends; }
void TestResume() {}

}  // namespace

void StartTestConsole() {
  Script.clear();
  TestHost = TestConsole{};
  StartConsole(ConsoleHost{TestPresent, TestWaitKey, TestPause, TestBell, TestSuspend, TestResume});
}

void PushKey(std::uint8_t code) { Script.push_back({KeyPress{code, false}}); }
void PushExtendedKey(std::uint8_t scanCode) { Script.push_back({KeyPress{scanCode, true}}); }
void PushText(std::string_view text) {
  for (char c : text) PushKey(static_cast<std::uint8_t>(c));
}
void PushKeyPress(KeyPress key) { Script.push_back({key}); }
void PushPaste(std::string_view text) {
  for (char c : text) PushKeyPress(KeyPress{static_cast<std::uint8_t>(c), false, true});
}
void PushKeys(const std::vector<int>& keys) {
  for (int key : keys) {
    if (key < 0) {
      // The sign is dropped to get the scan code: -72 becomes the extended key 72, Up. Zero counts
      // as a plain character.
      PushExtendedKey(static_cast<std::uint8_t>(-key));
    } else {
      PushKey(static_cast<std::uint8_t>(key));
    }
  }
}
void PushBreak() { Script.push_back({KeyPress{}, true}); }
std::size_t KeysLeft() { return Script.size(); }

std::string RowText(int row) {
  std::string text;
  for (int column = 1; column <= kScreenColumns; ++column)
    text += static_cast<char>(CellAt(Screen, column, row).Char);
  return text;
}

std::string RowTextTrimmed(int row, int fromColumn) {
  std::string text = RowText(row).substr(static_cast<std::size_t>(fromColumn - 1));
  // On an all-blank row the search gives npos, and adding 1 wraps it to 0, so the whole text is
  // erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}
