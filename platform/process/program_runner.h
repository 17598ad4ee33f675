// This folder holds the programs this one starts: the program runner (fork, exec, wait), the
// ending signals and the restore they trigger, the terminal's foreground process group, the
// Landlock write boundary, the environment handed to programs, the private directory of a
// program's run, and the program's end (ProgramEnd).
//
// Starting a program (fork and exec) and waiting for its end. The runner knows nothing of
// the console: the caller hands the terminal over around the run (ConsoleHandOver). The
// program gets the default signal dispositions and an empty signal mask; while it runs,
// Ctrl-C and Ctrl-\ belong to it alone. It leads a process group of its own, the terminal's
// foreground group while it runs (platform/process/foreground_group.h), so that a signal passed on
// reaches whatever it started too; when it is stopped (Ctrl-Z), this process stops as well.
#pragma once

#include <string>
#include <vector>

#include "platform/process/landlock.h"

// Runs the program at the host path with these arguments (argv[0] is the path) and the
// environment given (null: this process's own), its standard output on outputDescriptor
// (-1: the terminal). Returns its exit status, 128 + the signal that ended it, or -1 when it
// could not be started; startError, when given, then receives the reason: the errno of the
// failed start (ENOEXEC for a file that is no program this system can start), or 0 when an
// ending signal kept it from starting. An ending signal that arrives meanwhile is passed on
// to it, which then has a few seconds to end before it is killed; once one has arrived,
// nothing is started. A file without the "#!" line of a script is run by /bin/sh, unless it
// is a binary (a NUL byte in its first block), which is not started. Given a boundary, the
// program may write only within it, where the kernel offers one (see platform/process/landlock.h);
// one that cannot be drawn there leaves the program unstarted.
int RunProgramAndWait(const std::string& path, const std::vector<std::string>& arguments,
                      const std::vector<std::string>* environment, int outputDescriptor,
                      int* startError = nullptr, const WriteBoundary* boundary = nullptr);
