// A write boundary for a started program, drawn by the kernel's Landlock (Linux 5.13 and
// later, no library): the program and whatever it starts may write only beneath chosen
// directories, to /dev/null and to the terminal; reading and running stay allowed everywhere.
// The ruleset is made in the parent before fork (the directories opened there); the child
// only enters it, between fork and exec. A kernel without Landlock, or with it disabled,
// offers no boundary: the program then runs without one, and the caller says so.
#pragma once

#include <string>
#include <vector>

// Where a started program may write besides /dev/null and the terminal.
struct WriteBoundary {
  std::vector<std::string> Beneath;  // directories, host paths; everything below them too
};

// The Landlock ABI version the running kernel offers; 0 when it offers none.
int LandlockVersion();

// The ruleset of a boundary, made before fork and closed when it goes.
class BoundaryRuleset {
 public:
  // No boundary (null) gives no ruleset.
  explicit BoundaryRuleset(const WriteBoundary* boundary);
  ~BoundaryRuleset();
  BoundaryRuleset(const BoundaryRuleset&) = delete;
  BoundaryRuleset& operator=(const BoundaryRuleset&) = delete;

  // The ruleset for EnterRuleset; -1 when there is none to enter.
  int Descriptor() const { return descriptor_; }
  // True when the kernel offers a boundary but this one could not be drawn (a directory of
  // it could not be opened): the program must not start. Error() tells why (an errno).
  bool Failed() const { return error_ != 0; }
  int Error() const { return error_; }

 private:
  int descriptor_ = -1;
  int error_ = 0;
};

// In the child between fork and exec (async-signal-safe): no new privileges from here on,
// then the ruleset's restrictions for this process and all it starts. False when either
// failed.
bool EnterRuleset(int ruleset);
