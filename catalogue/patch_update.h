// The update of an installed patch to a new version that keeps the player's files. The new
// version, unpacked and checked in its private directory, gets the player's files (saves,
// configs, demos, maps of their own, and recorded files the player has changed) moved
// across by rename; one exchange of the two directories (renameat2 RENAME_EXCHANGE) then puts
// it in place, and the old version goes. A journal in a private directory of the update's
// own names the moves before they are made, so that a run killed at any step is finished or
// undone by the next install or start: the patch is always the old version or the new one,
// with every one of the player's files.
#pragma once

#include <cstddef>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "catalogue/install_directory.h"
#include "catalogue/install_record.h"
#include "platform/archive/unpack_directory.h"

// The update's steps, in order; a test's step hook may stop the run at each.
enum class UpdateStep {
  Journal,      // the journal is written; nothing has moved
  Staged,       // the new version is in the update's private directory
  MovingFiles,  // the first of the player's files has moved across (when there are two or more)
  FilesMoved,   // every one of the player's files has moved across
  Swapped,      // the new version is the patch; the old one is in the private directory
  OldRemoved,   // the old version is removed; the journal is still there
};

struct UpdateOutcome {
  std::string Failure;                // "" when updated
  bool HadRecord = false;             // the old version had the install's record
  std::size_t Removed = 0;            // recorded files the new version no longer has
  std::size_t Kept = 0;               // the player's files and directories kept
  std::vector<std::string> KeptOver;  // recorded or new files the player's version kept
};

// What the update is told beside the two versions.
struct UpdateRequest {
  // The new version's QUAKE_C.INF was given on the command line: it takes the place of the
  // player's.
  bool NewDescription = false;
  // The files (paths, sorted) the new version holds as the earlier install wrote them, still
  // unchanged (SameAsRecorded): not unpacked again, they are moved across from the old one.
  std::vector<std::string> Reused;
  std::function<void(UpdateStep)> AtStep;  // when given, called at each step
};

// Updates the patch (its directory name as spelled on disk) to the new version in unpacked,
// which holds its record already. Runs under the game directory's lock (DirectoryLock) and
// takes it no further.
UpdateOutcome UpdatePatch(UnpackDirectory& unpacked, const std::string& patch,
                          const UpdateRequest& request);

// The install's record of an installed patch, sorted by path; false (files empty) when it has
// none that reads as one.
bool ReadInstallRecord(const std::string& patch, std::vector<RecordedFile>& files);

// True when the patch's file is still the one its record gives, a regular file with this mode
// and, when time is given, this modification time.
bool SameAsRecorded(const std::string& patch, const RecordedFile& recorded, unsigned mode,
                    const timespec* time);

// Finishes or undoes what updates that were killed left (each journal whose private directory
// no running update holds): the new version in place, its old one removed; or every moved
// file put back. Runs under the game directory's lock. False when one could not be put right,
// which is then left as it is for the next run.
bool FinishInterruptedUpdates();
