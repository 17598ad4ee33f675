// Description files and the empty-slot guard.
#include "catalogue/descriptions.h"

#include "catalogue/patch_files.h"
#include "frame/program_state.h"
#include "platform/console/console.h"
#include "platform/dos/command_interpreter.h"
#include "platform/files/text_file.h"
#include "platform/process/program_end.h"

namespace {

constexpr int kGuardPauseMs = 700;

LongText PatchFile(const PatchSlot& slot, std::string_view file) {
  return PatchFilePath(slot.DirName.View(), file);
}

}  // namespace

void ReadDescription(std::string_view dir, TypedText& description) {
  if (!FoundHere(PatchFilePath(dir, "QUAKE_C.INF").View())) {
    description.Clear();
    return;
  }
  TextFile file;
  OpenTextFile(file, PatchFilePath(dir, "quake_c.inf").View());
  ReadDecodedLine(file, description);
  CloseTextFile(file);
}

void LoadDescriptions() {
  for (int k = 1; k <= kPatchSlots; ++k) {
    PatchSlot& slot = State.PatchTable[k];
    if (!slot.DirName.Empty()) ReadDescription(slot.DirName.View(), slot.Description);
  }
}

void CheckSlotNotEmpty() {
  if (SelectedPatch().DisplayLine == kEmptySlotLine) {
    MoveCursor(3, 21);
    WriteLine("Cannot use an empty spot");
    State.SelectionValid = 0;
  } else {
    State.SelectionValid = 1;
  }
  PauseMs(kGuardPauseMs);
  MoveCursor(3, 21);
  WriteRepeated(' ', 48);
  MoveCursor(1, 12);
}

void CreateInfo() {
  MoveCursor(3, 21);
  WriteText("Enter description : ");
  TypedText description(ReadLine(TypedText::kCapacity).View());
  WriteTextFile(PatchFile(SelectedPatch(), "QUAKE_C.INF").View(), {description.View()});
  // A restart that could not start ("Bad command or file name") ends this run as a failure.
  EndProgram(RunCommand("qova") < 0 ? 1 : 0);
}
