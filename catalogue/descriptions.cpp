// Description files and the empty-slot guard.
#include "catalogue/descriptions.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "catalogue/patch_files.h"
#include "frame/program_state.h"
#include "platform/console/console.h"
#include "platform/dos/command_interpreter.h"
#include "platform/dos/dos_path.h"
#include "platform/files/beneath.h"
#include "platform/files/text_file.h"
#include "platform/process/program_end.h"

namespace {

// Reads a patch directory's one-line description, writes a new one, and checks that the
// highlighted slot holds a patch. Both readers look for the file with FoundHere before they open
// it, so a missing description is an ordinary empty result. LoadDescriptions fills the slots of
// State.PatchTable, and the guard leaves its answer in State.SelectionValid.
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

bool ReadDescriptionIfReadable(std::string_view dir, TypedText& description, std::string& why) {
  description.Clear();
  LongText name = PatchFilePath(dir, "QUAKE_C.INF");
  if (!FoundHere(name.View())) return true;
  HostPath path = ResolveDosPath(name.View());
  // Non-blocking, so that a FIFO under the name cannot hold the open up.
  FileDescriptor file = OpenBeneath(path.Path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  struct stat info {};
  // The type is asked of the open descriptor, not of the name, so the file checked is the very one
  // read below.
  if (!file.Valid() || fstat(file.Get(), &info) != 0) {
    why = path.Path + ": " +
          (errno == EXDEV ? "leads out of the game directory" : std::strerror(errno));
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    why = path.Path + ": not a regular file";
    return false;
  }
  TextFile text;
  // Release gives the descriptor up, so file's destructor does not close what text is reading.
  ReadTextFileFrom(text, file.Release());
  ReadDecodedLine(text, description);
  CloseTextFile(text);
  return true;
}

void LoadDescriptions() {
  // Slots count from 1; one without a directory name is passed over and its Description stays as
  // it was.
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
  // Blanks columns 3 to 50 of the row, enough for the 24-character message.
  WriteRepeated(' ', 48);
  MoveCursor(1, 12);
}

void CreateInfo() {
  MoveCursor(3, 21);
  WriteText("Enter description : ");
  TypedText description(ReadLine(TypedText::kCapacity).View());
  // Written before the restart below, so the fresh instance finds the new description in place.
  WriteTextFile(PatchFile(SelectedPatch(), "QUAKE_C.INF").View(), {description.View()});
  // A restart that could not start ("Bad command or file name") ends this run as a failure.
  EndProgram(RunCommand("qova") < 0 ? 1 : 0);
}
