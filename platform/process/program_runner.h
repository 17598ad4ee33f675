// This folder holds the programs this one starts: the program runner (vfork, exec, wait), the
// ending signals and the restore they trigger, the terminal's foreground process group, the
// Landlock write boundary, the environment handed to programs, the private directory of a
// program's run, and the program's end (ProgramEnd).
//
// Starting a program (vfork and exec) and waiting for its end. The runner knows nothing of
// the console: the caller hands the terminal over around a plain run (ConsoleHandOver). The
// program gets the default signal dispositions and an empty signal mask.
//  - A plain run (RunProgramAndWait, the game, the shell): while it runs, Ctrl-C and Ctrl-\ (the
//    break keys) belong to it alone. It leads a process group of its own, the foreground group
//    of the terminal while it runs (platform/process/foreground_group.h), so that a signal
//    passed on reaches whatever it started too; when it is stopped (Ctrl-Z), this process stops
//    as well.
//  - A boxed run (RunBoxedAndWait, the compiler and DOSBox as its host): it runs in a session
//    of its own with no controlling terminal and no terminal among its descriptors, so it can
//    neither open /dev/tty nor type into the user's terminal; its standard input is /dev/null,
//    its standard output and error a pipe read while it runs (or a descriptor given); it may
//    write only within its boundary (platform/process/landlock.h), its TMPDIR a private
//    directory of the run's, removed afterwards. This process keeps the terminal: Ctrl-C
//    (SIGINT here) and the ending signals end it. This process is a child subreaper meanwhile,
//    and when the program has ended, whatever it left (platform/process/leftover_processes.h)
//    is ended and reaped before the run returns.
#pragma once

#include <string>
#include <string_view>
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
// is a binary (a NUL byte in its first block), which is not started.
int RunProgramAndWait(const std::string& path, const std::vector<std::string>& arguments,
                      const std::vector<std::string>* environment, int outputDescriptor,
                      int* startError = nullptr);

// How a boxed program runs: where it may write, and where its output goes.
struct ProgramBox {
  WriteBoundary Writes;  // where it may write besides /dev/null and its TMPDIR
  int Output = -1;       // takes its standard output and error; -1: a pipe handed to Show
  // Receives its output as it comes (host line ends, any bytes), and kNoBoundaryNotice (with
  // CR LF before and after) before it starts where the kernel draws no boundary. It must not
  // end this program (the boxed one still runs). Null: nothing is shown.
  void (*Show)(std::string_view bytes) = nullptr;
};

// What became of a boxed run.
struct BoxedEnd {
  int Status = -1;      // as RunProgramAndWait returns it
  int StartError = 0;   // as RunProgramAndWait's startError
  bool Broken = false;  // Ctrl-C (SIGINT to this process) arrived and ended it: the caller's break
};

// Runs the program at the host path in the box, as RunProgramAndWait runs it otherwise.
BoxedEnd RunBoxedAndWait(const std::string& path, const std::vector<std::string>& arguments,
                         const std::vector<std::string>* environment, const ProgramBox& box);

// The clock of the runner's grace times (milliseconds that never jump); tests set one that
// runs ahead so that no in-process test sleeps through a grace. Null: the monotonic clock.
void SetRunnerClock(long long (*now)());
