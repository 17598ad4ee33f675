// A write boundary for a boxed program, drawn by the kernel's Landlock (Linux 5.13 and later,
// no library): the program and whatever it starts may write only beneath chosen directories
// and to /dev/null (no other device, the terminal neither); reading and running stay allowed
// everywhere. Where the kernel's ABI has the scopes (6 and later), it can neither signal a
// process outside its domain nor reach an abstract UNIX socket. The ruleset is made in the
// parent before fork (the directories opened there); the child only enters it, between fork
// and exec. A kernel without Landlock, or with it disabled, offers no boundary: the program
// then runs without one, and BoundaryRuleset says so; that is the one place that decides it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/files/file_descriptor.h"

// Where a boxed program may write besides /dev/null.
struct WriteBoundary {
  std::vector<std::string> Beneath;  // directories, host paths; everything below them too
};

// The line that reports a run without a boundary, among the program's messages.
inline constexpr std::string_view kNoBoundaryNotice =
    " The kernel offers no write boundary (Landlock): only the checks guard the run.";

// The Landlock ABI version the running kernel offers; 0 when it offers none.
int LandlockVersion();

// The ruleset of a boundary, made before fork and closed when it goes.
class BoundaryRuleset {
 public:
  // No boundary (null) gives no ruleset.
  explicit BoundaryRuleset(const WriteBoundary* boundary);

  // The ruleset for EnterRuleset; -1 when there is none to enter.
  int Descriptor() const { return descriptor_.Get(); }
  // True when a boundary was asked for and the kernel offers none: the program runs without
  // one, and the caller reports kNoBoundaryNotice.
  bool Absent() const { return absent_; }
  // True when the kernel offers a boundary but this one could not be drawn (a directory of
  // it could not be opened): the program must not start. Error() tells why (an errno).
  bool Failed() const { return error_ != 0; }
  int Error() const { return error_; }

 private:
  FileDescriptor descriptor_;
  bool absent_ = false;
  int error_ = 0;
};

// In the child between fork and exec (async-signal-safe): no new privileges from here on,
// then the ruleset's restrictions for this process and all it starts. False when either
// failed.
bool EnterRuleset(int ruleset);
