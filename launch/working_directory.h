// The compilation's working sub-directory qc of a patch, and the one way back from it.
//
// While the sources lie in DIR\qc, a marker file QOVAWORK.TMP there says whose directory it
// is, and an flock on it says that a compilation is still running. Every way out of a
// compilation that did not finish (a failed step, an error stop, Ctrl-Break, a signal that
// ends the program by unwinding it) puts the sources back through PutSourcesBack, run by the
// WorkingDirectory's destructor. A marked working directory that no running instance holds
// is the leftover of a run that was killed; the scan recovers it the same way.
#pragma once

#include <string_view>

#include "platform/fixed_text.h"

class WorkingDirectory {
 public:
  // For the patch directory dir of the current (game) directory, before anything is moved.
  explicit WorkingDirectory(std::string_view dir);
  // Puts the sources back unless the compilation finished or they are back already.
  ~WorkingDirectory();
  WorkingDirectory(const WorkingDirectory&) = delete;
  WorkingDirectory& operator=(const WorkingDirectory&) = delete;

  // After the md line: true when dir\qc is a new, empty directory, now marked and locked as
  // this run's. From here on the sources go back on every way out.
  bool Mark();

  // Back to the game directory; the sources (.qc files and PROGS.SRC) back into the patch
  // directory, never over a file of the same name; the copied programs and the case aliases
  // removed; dir\qc removed when no source is left in it. True when no source is left there
  // and PROGS.SRC is back in the patch directory.
  bool PutSourcesBack();

  // The compilation produced PROGS.DAT: the sources stay for the deltree line to remove, and
  // the marker goes, so that nothing brings back sources a failed removal left behind.
  void Finish();

  // Where the current directory stands.
  bool InWorkingDirectory() const;
  bool InGameDirectory() const;

  // Takes over a working directory a killed run left: its marker, open and locked, and the
  // spelling of qc on disk.
  void Adopt(int marker, std::string_view qcName);

 private:
  DirNameText dir_;     // the patch directory's name
  DirNameText qcName_;  // the working directory's name on disk
  int game_ = -1;       // the game directory, open, to come back to from anywhere
  int patch_ = -1;      // the patch directory, open
  int marker_ = -1;     // the marker, open and locked while the sources may be in qc
  bool active_ = false;
};

// At start: a dir\qc that a killed run of the program left (marked, and locked by no running
// instance) gets the same treatment as a failed compilation, so its patch is listed again.
void RecoverWorkingDirectory(std::string_view dir);

