// The compilation's working sub-directory qc of a patch, and the one way back from it.
//
// While the sources lie in DIR\qc, a marker file QOVAWORK.TMP there says whose directory it
// is and what was put into it, and an flock on it says that a compilation is still running.
// The marker records the device and inode of the patch directory and of qc and, by name,
// every source moved in, every program copied in and every case alias made; it is written
// under a temporary name, synced and renamed into place before the moves it lists. Every way
// out of a compilation that did not finish (a failed step, an error stop, Ctrl-Break, a
// signal that ends the program by unwinding it) puts the sources back through
// PutSourcesBack, run by the WorkingDirectory's destructor. A marked working directory that
// no running instance holds is the leftover of a run that was killed; the scan recovers it
// by the marker's list alone.
#pragma once

#include <string_view>

#include "platform/dos/source_aliases.h"
#include "platform/files/file_descriptor.h"
#include "platform/files/fixed_text.h"

class WorkingDirectory {
 public:
  // For the patch directory dir of the current (game) directory, before anything is moved.
  explicit WorkingDirectory(std::string_view dir);
  // Puts the sources back unless the compilation finished or they are back already.
  ~WorkingDirectory();
  WorkingDirectory(const WorkingDirectory&) = delete;
  WorkingDirectory& operator=(const WorkingDirectory&) = delete;

  // After the md line: true when dir\qc is a new, empty directory, now marked (with the
  // sources and programs the next lines move and copy into it) and locked as this run's.
  // From here on the sources go back on every way out.
  bool Mark();

  // In the working directory, before the compiler runs: the case aliases it needs, recorded
  // in the marker before they are made.
  void LinkAliases();
  // After the compiler ran: removes the aliases made, and only those.
  void UnlinkAliases();

  // Back to the game directory; the sources (.qc files and PROGS.SRC, links kept as links)
  // back into the patch directory, never over an entry of the same name; the copied programs
  // and the recorded aliases removed; dir\qc removed when no source is left in it. True when
  // every source is back in the patch directory.
  bool PutSourcesBack();

  // The compilation produced PROGS.DAT: the sources stay for the deltree line to remove, and
  // the marker goes, so that nothing brings back sources a failed removal left behind.
  void Finish();

  // Where the current directory stands.
  bool InWorkingDirectory() const;
  bool InGameDirectory() const;

 private:
  bool WriteMarker(bool first);

  DirNameText dir_;        // the patch directory's name
  DirNameText qcName_;     // the working directory's name on disk
  FileDescriptor game_;    // the game directory, to come back to from anywhere
  FileDescriptor patch_;   // the patch directory
  FileDescriptor marker_;  // the marker, locked while the sources may be in qc
  SourceAliases aliases_;
  bool active_ = false;
};

// What the start-up recovery did with a patch directory's qc.
enum class Recovery {
  kNone,       // no marker there, or one a running compilation holds
  kRecovered,  // a killed run's working directory, put back and removed
  kLeftAlone,  // a marker this program did not write there (or not in a patch): untouched
  kPartlyBack  // the listed sources are back, but qc holds more and stays
};

struct RecoveryResult {
  Recovery Outcome = Recovery::kNone;
  FixedText<12> QcName;  // the spelling of qc on disk, for the message
};

// At start: a dir\qc that a killed run of the program left (marked by this program, for this
// very patch directory and qc, locked by no running instance) gets its listed sources back,
// so its patch is listed again. Only a real directory (never a link) other than ID1 that is a
// patch, or becomes one with its sources back, is recovered; nothing else is touched.
RecoveryResult RecoverWorkingDirectory(std::string_view dir);
