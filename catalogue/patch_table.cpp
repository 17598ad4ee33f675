// Patch discovery: the scans that fill the patch table from the game directory's listing.
#include "catalogue/patch_table.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cerrno>

#include "catalogue/patch_files.h"
#include "catalogue/patch_kind.h"
#include "catalogue/qc_source_check.h"
#include "frame/program_state.h"
#include "launch/working_directory.h"
#include "platform/console/console.h"
#include "platform/dos/command_interpreter.h"
#include "platform/dos/dos_path.h"
#include "platform/files/beneath.h"
#include "platform/files/text_file.h"
#include "platform/process/program_end.h"

namespace {

constexpr std::string_view kNoPatches = "  ERROR(2)! No Quake C patches found.";
constexpr char kListingName[] = "temp.txt";

void ClearCompileFlag(PatchSlot& slot) {
  slot.CompileFlag = 0;
  slot.FlaggedDirectory = {};
}

// Decides what slot k holds for the listing line now in CandidateDir, by the kind rules; the
// main screen stops at sources that lack a standard file. The compile flag follows the
// directory: a full scan sets it for a complete source directory; a quick scan keeps it only
// while the slot still shows the very directory it was set for.
void FillSlot(PatchSlot& slot, bool checkSources) {
  std::string_view dir = State.CandidateDir.View();
  PatchJudgement judgement = JudgeListedDirectory(dir, checkSources);
  if (judgement.Kind == PatchKind::SourcesIncomplete) ReportMissingQcFile(judgement.MissingFile);
  bool shown = ShownAsPatch(judgement.Kind);
  bool keepFlag = false;
  slot.DirName.Clear();
  if (shown) slot.DirName = State.CandidateDir;
  if (judgement.Kind == PatchKind::Sources) {
    slot.CompileFlag = 1;
    slot.FlaggedDirectory = IdentifyDirectory(dir);
    keepFlag = true;
  } else if (!checkSources && shown && slot.CompileFlag == 1) {
    keepFlag = slot.FlaggedDirectory == IdentifyDirectory(dir);
  }
  if (!keepFlag) ClearCompileFlag(slot);
}

void EmptySlot(PatchSlot& slot) {
  slot.DirName.Clear();
  ClearCompileFlag(slot);
}

// The file a scan's listing goes to: temp.txt when this scan made it, created new and never
// through a link. Whatever is at temp.txt before (in any case and of any kind, a dangling link
// too) is the user's, neither written nor removed: the listing then goes to an unnamed file in
// the game directory, or one in memory where its file system has none.
struct ListingFile {
  FileDescriptor File;
  bool Named = false;  // temp.txt, made by this scan
};

ListingFile MakeListingFile() {
  ListingFile listing;
  if (!ResolveDosPath(kListingName).Found) {
    OwnChange change = BeginOwnChange("");
    listing.File =
        OpenBeneath(kListingName, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0666, Links::Refuse);
    listing.Named = listing.File.Valid();
    if (listing.Named) EndOwnChange(change, kListingName, true, DT_REG);
  }
  if (!listing.Named) listing.File = OpenBeneath(".", O_TMPFILE | O_RDWR, 0600);
  if (!listing.File.Valid()) listing.File.Reset(memfd_create("qova-listing", MFD_CLOEXEC));
  if (!listing.File.Valid()) FailFileOperation(errno);
  return listing;
}

// True while temp.txt is still the very file the scan made and read.
bool ListingStillOurs(const TextFile& listing) {
  struct stat read {
  }, now{};
  return fstat(listing.Descriptor, &read) == 0 && lstat(kListingName, &now) == 0 &&
         read.st_dev == now.st_dev && read.st_ino == now.st_ino;
}

// Closes the listing, removing temp.txt when it is still the file this scan made: a listing
// file of ours never stays behind, and a temp.txt that is not ours is never removed.
void CloseListing(TextFile& listing, bool named) {
  bool ours = named && ListingStillOurs(listing);
  CloseTextFile(listing);
  if (ours) RunCommand("del temp.txt");
}

[[noreturn]] void StopNoPatches(TextFile& listing, bool named, bool emptyListing) {
  CloseListing(listing, named);
  WriteText("\r\n");
  WriteLine(kNoPatches);
  if (emptyListing) WriteLine();
  EndProgram(1);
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
  State.RecoveryNote.Clear();
  RequireWritableGameDirectory();  // the listing is written there
  ListingFile file = MakeListingFile();
  RunCommandInto(CommandLineText(listingCommand), file.File.Get());
  TextFile listing;
  ReadTextFileFrom(listing, file.File.Release());
  if (TextFileAtEnd(listing)) StopNoPatches(listing, file.Named, true);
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
  if (!anyPatch) StopNoPatches(listing, file.Named, false);
  CloseListing(listing, file.Named);
}

}  // namespace

void ScanPatches() { Scan("DIR /AD /B >TEMP.TXT", true); }

void ScanPatchesQuick() { Scan("dir /AD /B > temp.txt", false); }
