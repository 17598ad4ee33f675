// Patch discovery: the scans that fill the patch table from the game directory's listing.
#include "catalogue/patch_table.h"

#include <sys/stat.h>

#include "app/program_state.h"
#include "catalogue/patch_files.h"
#include "catalogue/patch_kind.h"
#include "launch/qc_source_check.h"
#include "launch/working_directory.h"
#include "platform/command_interpreter.h"
#include "platform/console.h"
#include "platform/disk_operations.h"
#include "platform/dos_path.h"
#include "platform/program_end.h"
#include "platform/text_file.h"

namespace {

constexpr std::string_view kNoPatches = "  ERROR(2)! No Quake C patches found.";
constexpr std::string_view kListingNotPlain = "  temp.txt is not a plain file: nothing was listed.";
constexpr int kAccessDenied = 5;

void ClearCompileFlag(PatchSlot& slot) {
  slot.CompileFlag = 0;
  slot.FlaggedDirectory = {};
}

// Decides what slot k holds for the listing line now in CandidateDir. The compile flag
// follows the directory: a full scan sets it for a complete source directory; a quick scan
// keeps it only while the slot still shows the very directory it was set for.
void FillSlot(PatchSlot& slot, bool checkSources) {
  bool keepFlag = false;
  slot.DirName.Clear();
  // A name holding "\" cannot be a DOS directory name: the paths built from it would name
  // another directory, so such a directory is never taken for a patch.
  bool usable = UsablePatchName(State.CandidateDir.View());
  if (checkSources && usable) {
    CheckQcSources();
    if (State.QcSourcesFound == 1) {
      slot.DirName = State.CandidateDir;
      slot.CompileFlag = 1;
      slot.FlaggedDirectory = IdentifyDirectory(State.CandidateDir.View());
      keepFlag = true;
    }
  } else if (slot.CompileFlag == 1 && usable) {
    keepFlag = slot.FlaggedDirectory == IdentifyDirectory(State.CandidateDir.View());
  }
  if (usable && !CandidateGameFile().empty()) slot.DirName = State.CandidateDir;
  if (IsGameDataDirectory(slot.DirName.View())) slot.DirName.Clear();
  if (slot.DirName.Empty() || !keepFlag) ClearCompileFlag(slot);
}

void EmptySlot(PatchSlot& slot) {
  slot.DirName.Clear();
  ClearCompileFlag(slot);
}

[[noreturn]] void StopNoPatches(TextFile& listing, bool emptyListing) {
  CloseTextFile(listing);
  WriteText("\r\n");
  WriteLine(kNoPatches);
  if (emptyListing) WriteLine();
  EndProgram(1);
}

// The listing is written, read and removed only as a plain file of its own: a link, a
// directory, a device or a file with a second name at temp.txt stops the scan untouched.
void RequirePlainListingFile() {
  if (PlainFileOrNothing(ResolveDosPath("temp.txt").Path)) return;
  WriteText("\r\n");
  WriteLine(kListingNotPlain);
  EndProgram(kAccessDenied);
}

// True while temp.txt is still the very file the scan read.
bool ListingStillOurs(const TextFile& listing) {
  struct stat read {
  }, now{};
  return fstat(listing.Descriptor, &read) == 0 &&
         lstat(ResolveDosPath("temp.txt").Path.c_str(), &now) == 0 && read.st_dev == now.st_dev &&
         read.st_ino == now.st_ino;
}

// Names the first working directory the recovery did not take back whole, for the main
// screen's status line.
void NoteRecovery(const RecoveryResult& recovery) {
  if (!State.RecoveryNote.Empty()) return;
  LongText note;
  if (recovery.Outcome == Recovery::kLeftAlone) note.Assign("Left alone: ");
  if (recovery.Outcome == Recovery::kPartlyBack) note.Assign("Not all put back: ");
  if (note.Empty()) return;
  note.Append(State.CandidateDir.View());
  note.Append('\\');
  note.Append(recovery.QcName.View());
  note.Append(recovery.Outcome == Recovery::kLeftAlone ? " (its work marker is not this program's)"
                                                       : " (it holds more than it was given)");
  State.RecoveryNote.Assign(note.View());
}

// Reads the next listing line into CandidateDir; false for a name longer than a directory
// name may be, which the cut would turn into the name of another directory.
bool ReadCandidate(TextFile& listing) {
  FixedText<DirNameText::kCapacity + 1> line;
  ReadTextLine(listing, line);
  State.CandidateDir.Assign(line.View());
  return FitsPatchName(line.View());
}

void Scan(std::string_view listingCommand, bool checkSources) {
  State.QcSourcesFound = 0;
  State.RecoveryNote.Clear();
  RequireWritableGameDirectory();  // the listing is written there
  RequirePlainListingFile();
  RunCommand(listingCommand);
  TextFile listing;
  OpenTextFile(listing, "temp.txt");
  if (TextFileAtEnd(listing)) StopNoPatches(listing, true);
  for (int k = 1; k <= kPatchSlots; ++k) {
    PatchSlot& slot = State.PatchTable[k];
    if (TextFileAtEnd(listing)) {
      for (int rest = k; rest <= kPatchSlots; ++rest) EmptySlot(State.PatchTable[rest]);
      break;
    }
    if (ReadCandidate(listing)) {
      NoteRecovery(RecoverWorkingDirectory(State.CandidateDir.View()));
      FillSlot(slot, checkSources);
    } else {
      EmptySlot(slot);
    }
  }
  bool anyPatch = false;
  for (int k = 1; k <= kPatchSlots; ++k) anyPatch |= !State.PatchTable[k].DirName.Empty();
  if (!anyPatch) StopNoPatches(listing, false);
  bool ours = ListingStillOurs(listing);
  CloseTextFile(listing);
  if (ours) RunCommand("del temp.txt");
}

}  // namespace

void ScanPatches() { Scan("DIR /AD /B >TEMP.TXT", true); }

void ScanPatchesQuick() { Scan("dir /AD /B > temp.txt", false); }
