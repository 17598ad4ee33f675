// The main-screen build.
#include "app/main_screen.h"

#include "catalogue/descriptions.h"
#include "catalogue/patch_table.h"
#include "catalogue/patch_update.h"
#include "frame/program_state.h"
#include "frame/screen_header.h"
#include "platform/console/console.h"
#include "platform/files/directory_lock.h"
#include "platform/process/program_end.h"
#include "screens/install_check.h"

namespace {

constexpr int kRescanPauseMs = 300;
constexpr int kRecoveryNoteRow = 20;

// The header, the sweep, the install check, the scan, the descriptions, the list rows and the
// menu bar; the rebuild pauses before its scan.
void BuildMainScreen(bool pauseBeforeScan) {
  WriteStandardHeader();
  TitleSweep();
  CheckGameInstall();
  WriteText("\r\n");
  WriteLine(" Searching for Quake C patches ...");
  if (pauseBeforeScan) PauseMs(kRescanPauseMs);
  {
    // Another instance in this game directory writes, reads and removes its own temp.txt:
    // the scans take their turn. The scan removes the listing file it made; a temp.txt it
    // did not make is the user's and stays.
    // Where the file system has no locks, a lone instance still scans: no turn is taken.
    DirectoryLock listingTurn;
    // An update killed midway is finished or undone before the scan sees its patch; one that
    // cannot be put right is left as it is for the next install, which reports it.
    FinishInterruptedUpdates();
    if (State.OverrideMode == 1) {
      ScanPatchesQuick();
    } else {
      ScanPatches();
    }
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
  // Row 20, below the list, is otherwise empty: a working directory the scan left alone is
  // named there (drawn as glyphs, as the list rows are), and the cursor goes back to where
  // the menu bar left it.
  if (!State.RecoveryNote.Empty()) {
    MoveCursor(3, kRecoveryNoteRow);
    WriteGlyphs(State.RecoveryNote.View());
    MoveCursor(1, 25);
  }
}

}  // namespace

void DrawMainScreen() { BuildMainScreen(false); }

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
