// Start-up, the main-screen build and the menu bar.
#include "app/main_screen.h"

#include <cstring>

#include "app/command_loop.h"
#include "app/screen_header.h"
#include "catalogue/descriptions.h"
#include "catalogue/patch_table.h"
#include "platform/command_interpreter.h"
#include "platform/console.h"
#include "platform/directory_lock.h"
#include "platform/program_end.h"
#include "screens/install_check.h"

namespace {

constexpr char kLine = static_cast<char>(196);
constexpr int kRescanPauseMs = 300;

// True for the one argument the program takes, /o in any case.
bool IsOverrideSwitch(const char* argument) {
  return std::strlen(argument) == 2 && argument[0] == '/' && (argument[1] | 0x20) == 'o';
}

// Steps 2 to 12 of the build; the rebuild pauses before its scan.
void BuildMainScreen(bool pauseBeforeScan) {
  WriteStandardHeader();
  TitleSweep();
  CheckGameInstall();
  WriteText("\r\n");
  WriteLine(" Searching for Quake C patches ...");
  if (pauseBeforeScan) PauseMs(kRescanPauseMs);
  {
    // Another instance in this game directory writes, reads and removes the same temp.txt:
    // the scan and the removal after it take their turn.
    DirectoryLock listingTurn;
    if (State.OverrideMode == 1) {
      ScanPatchesQuick();
    } else {
      ScanPatches();
    }
    RunCommand("if exist temp.txt del temp.txt");
  }
  WriteLine();
  WriteText("\r");
  WriteLine(" The following patches were found ...");
  WriteText("\r");
  WriteLine(" (NOTE: If no description was found, only directory name is shown.)");
  LoadDescriptions();
  WriteLine();
  BuildDisplayLines();
  DrawMenuBar();
}

// One menu entry: a hotkey letter and the rest of its word, ended by a line end.
void MenuWord(int column, int row, char hotkey, const char* rest) {
  MoveCursor(column, row);
  HotkeyLetter(hotkey);
  WriteLine(rest);
}

// A menu word without a hotkey letter, ended by a line end.
void MenuText(int column, int row, const char* text) {
  MoveCursor(column, row);
  WriteLine(text);
}

}  // namespace

bool StartsWithOverride(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i)
    if (IsOverrideSwitch(argv[i])) return true;
  return false;
}

int RunQova(int argc, const char* const* argv) {
  State = ProgramState{};
  State.OverrideMode = StartsWithOverride(argc, argv) ? 1 : 0;
  try {
    StartUp();
  } catch (const ProgramEnd& end) {
    return end.ExitCode;
  }
}

void StartUp() {
  ClearScreen();
  ResetColours();
  BuildMainScreen(false);
  CommandLoop();
}

void RefreshMainScreen() {
  SetTextColour(7);
  SetBackground(0);
  WriteText(' ');
  ClearScreen();
  BuildMainScreen(true);
}

void BuildDisplayLines() {
  for (int k = 1; k <= kPatchSlots; ++k) {
    PatchSlot& slot = State.PatchTable[k];
    slot.DisplayLine.Clear();
    if (slot.DirName.Empty()) {
      slot.DisplayLine.Assign(kEmptySlotLine);
      continue;
    }
    slot.DisplayLine.Append(" NAME: \"");
    slot.DisplayLine.Append(slot.DirName.View());
    slot.DisplayLine.Append("\" :");
    slot.DisplayLine.Append(slot.Description.View());
  }
}

void HotkeyLetter(char letter) {
  SetTextColour(15);
  WriteText(letter);
  SetTextColour(7);
}

void DrawMenuBar() {
  MoveCursor(2, 22);
  WriteRepeated(kLine, 78);
  WriteLine();
  WriteLine();
  MenuWord(2, 23, 'H', "elp");
  MenuText(10, 23, "Create");
  MenuWord(11, 24, 'I', "nfo");
  MenuWord(20, 23, 'Q', "OVA");
  MenuText(20, 24, "Setup");
  MenuWord(30, 23, 'O', "verride");
  MenuText(29, 24, "Compilation");
  MenuWord(44, 23, 'D', "elete");
  MenuText(44, 24, "Patch");
  MenuWord(54, 23, 'R', "ename");
  MenuText(54, 24, "Patch");
  MoveCursor(63, 23);
  WriteText("DOS ");
  HotkeyLetter('S');
  WriteText("hell");
  MenuWord(75, 23, 'A', "bout");
  MenuText(75, 24, "QOVA");
}
