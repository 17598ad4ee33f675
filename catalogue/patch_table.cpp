// Patch discovery: the scans that fill the patch table from the game directory's listing.
#include "catalogue/patch_table.h"

#include "launch/qc_source_check.h"
#include "platform/command_interpreter.h"
#include "platform/console.h"
#include "platform/dos_path.h"
#include "platform/program_end.h"
#include "platform/text_file.h"

ProgramState State;

namespace {

constexpr std::string_view kNoPatches = "  ERROR(2)! No Quake C patches found.";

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
  bool usable = State.CandidateDir.View().find('\\') == std::string_view::npos;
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
  if (usable && (CandidateHolds("PROGS.DAT") || CandidateHolds("PAK0.PAK")))
    slot.DirName = State.CandidateDir;
  if (SameFolded(slot.DirName.View(), "ID1")) slot.DirName.Clear();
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

void Scan(std::string_view listingCommand, bool checkSources) {
  State.QcSourcesFound = 0;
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
    ReadTextLine(listing, State.CandidateDir);
    FillSlot(slot, checkSources);
  }
  bool anyPatch = false;
  for (int k = 1; k <= kPatchSlots; ++k) anyPatch |= !State.PatchTable[k].DirName.Empty();
  if (!anyPatch) StopNoPatches(listing, false);
  CloseTextFile(listing);
  RunCommand("del temp.txt");
}

}  // namespace

LongText PatchFilePath(std::string_view dir, std::string_view file) {
  LongText path(dir);
  path.Append('\\');
  path.Append(file);
  return path;
}

bool CandidateHolds(std::string_view file) {
  return FoundHere(PatchFilePath(State.CandidateDir.View(), file).View());
}

bool FoundHere(std::string_view name) {
  return FindFile(name, GetEnvironment("PATH")) == name;
}

void ScanPatches() { Scan("DIR /AD /B >TEMP.TXT", true); }

void ScanPatchesQuick() { Scan("dir /AD /B > temp.txt", false); }
