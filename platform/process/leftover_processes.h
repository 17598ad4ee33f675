// The processes a boxed program leaves behind when it ends: every process that descends from
// an orphan reparented to this process (a child subreaper while the program runs, see
// platform/process/program_runner.h), which takes in everything still in its session; where this
// process could not be a subreaper, the session's processes besides. They are found in /proc,
// asked to end with SIGTERM, killed with SIGKILL once a grace time is over, and reaped.
#pragma once

#include <sys/types.h>

#include <vector>

// This process's children as they are now: the ones an ending of leftovers leaves alone.
std::vector<pid_t> ChildrenOfThisProcess();

// Ends every descendant of a child of this process that is not among ownChildren, and, when
// this process was no subreaper meanwhile, every process of the session: SIGTERM first,
// SIGKILL for those still there once graceMs have gone by on the clock now (milliseconds),
// until none is left; the children among them are reaped.
void EndLeftovers(pid_t session, const std::vector<pid_t>& ownChildren, bool subreaper,
                  long long graceMs, long long (*now)());
