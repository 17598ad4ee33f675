// The command loop and its key table. Keys are compared with the table's entries in order
// and the first match runs; an extended key arrives as 0 (matching nothing) and then its PC
// code, which is looked up like a character code, so F7 (65) runs About as "A" does.
#include "app/command_loop.h"

#include <cstdint>

#include "app/main_screen.h"
#include "catalogue/delete_rename.h"
#include "catalogue/descriptions.h"
#include "frame/program_state.h"
#include "launch/farewell_screen.h"
#include "launch/game_launch.h"
#include "platform/console/console.h"
#include "platform/dos/command_interpreter.h"
#include "platform/process/program_end.h"
#include "screens/about_screen.h"
#include "screens/dos_shell.h"
#include "screens/help_screen.h"
#include "screens/launch_parameters.h"

namespace {

constexpr int kFirstListRow = 12;  // slot k stands on row 11 + k

// What the loop does once a command has run.
enum class After { NextKey, LoopStart };

int SlotRow(int slot) { return 11 + slot; }

// Writes a slot's list row and a line end. The row holds a directory name and a description
// from disk: they are drawn as glyphs, so no byte of theirs moves the cursor to another row.
void WriteListRow(int slot) {
  WriteGlyphs(State.PatchTable[slot].DisplayLine.View());
  WriteLine();
}

// Draws one list row normal (light grey on black) or highlighted (black on light grey).
void DrawSlotRow(int slot, bool highlighted) {
  MoveCursor(1, SlotRow(slot));
  SetTextColour(highlighted ? 0 : 7);
  SetBackground(highlighted ? 7 : 0);
  WriteListRow(slot);
}

// Moves the highlight by one slot, wrapping from 8 to 1 and from 1 to 8.
void MoveHighlight(int step) {
  int from = State.SelectedSlot;
  int to = (from - 1 + step + kPatchSlots) % kPatchSlots + 1;
  DrawSlotRow(from, false);
  DrawSlotRow(to, true);
  State.SelectedSlot = static_cast<std::int16_t>(to);
}

After MoveDown() {
  MoveHighlight(1);
  return After::NextKey;
}

After MoveUp() {
  MoveHighlight(-1);
  return After::NextKey;
}

After Help() {
  ShowHelp();
  State.SelectionValid = 0;
  RefreshMainScreen();
  return After::LoopStart;
}

After About() {
  ShowAbout();
  State.SelectionValid = 0;
  RefreshMainScreen();
  return After::LoopStart;
}

After Shell() {
  DosShell();
  State.SelectionValid = 0;
  // A restart that could not start ("Bad command or file name") ends this run as a failure.
  EndProgram(RunCommand("qova") < 0 ? 1 : 0);
}

After Setup() {
  SetupParameters();
  State.SelectionValid = 0;
  MoveCursor(3, 21);
  WriteRepeated(' ', 57);
  MoveCursor(1, kFirstListRow);
  return After::NextKey;
}

After Info() {
  CheckSlotNotEmpty();
  if (State.SelectionValid == 1) CreateInfo();
  return After::NextKey;
}

After Quit() {
  ClearScreen();
  WriteText("\r\n");
  WriteLine(" Thank you for using QOVA ...");
  EndProgram(1);
}

After Override() {
  State.OverrideMode = 1;
  RefreshMainScreen();
  return After::LoopStart;
}

After Delete() {
  DeletePatch();
  RefreshMainScreen();
  return After::LoopStart;
}

After Rename() {
  RenamePatch();
  RefreshMainScreen();
  return After::LoopStart;
}

After Launch() {
  CheckSlotNotEmpty();
  if (State.SelectionValid != 1) return After::NextKey;
  LaunchPatch();
  ShowFarewell();
  EndProgram(1);
}

struct CommandEntry {
  std::uint8_t Codes[2];
  int CodeCount;
  bool Preface;  // light grey on black and one space at the cursor before the command
  After (*Run)();
};

// The key table, in the order the codes are compared.
constexpr CommandEntry kCommands[] = {
    {{80, 0}, 1, false, MoveDown},    // P, Down
    {{72, 0}, 1, false, MoveUp},      // H, Up
    {{104, 0}, 1, true, Help},        // h
    {{97, 65}, 2, true, About},       // a, A
    {{115, 83}, 2, true, Shell},      // s, S
    {{113, 81}, 2, true, Setup},      // q, Q
    {{105, 73}, 2, true, Info},       // i, I
    {{27, 0}, 1, true, Quit},         // Escape
    {{111, 79}, 2, false, Override},  // o, O
    {{100, 68}, 2, true, Delete},     // d, D
    {{114, 82}, 2, true, Rename},     // r, R
    {{13, 0}, 1, true, Launch},       // Enter
};

const CommandEntry* FindCommand(std::uint8_t code) {
  for (const CommandEntry& entry : kCommands)
    for (int i = 0; i < entry.CodeCount; ++i)
      if (entry.Codes[i] == code) return &entry;
  return nullptr;
}

// Draws the list from the freshly built rows and puts the highlight on slot 1.
void StartList() {
  MoveCursor(1, kFirstListRow);
  SetTextColour(7);
  SetBackground(0);
  for (int k = 1; k <= kPatchSlots; ++k) WriteListRow(k);
  DrawSlotRow(1, true);
  State.SelectedSlot = 1;
}

}  // namespace

void CommandLoop() {
  for (;;) {
    StartList();
    After after = After::NextKey;
    while (after == After::NextKey) {
      const CommandEntry* entry = FindCommand(ReadKeyCode());
      if (entry == nullptr) continue;
      if (entry->Preface) {
        SetTextColour(7);
        SetBackground(0);
        WriteText(' ');
      }
      after = entry->Run();
    }
  }
}
