// What a listed sub-directory of the game directory is: the one set of rules the main
// screen's scan fills its slots by, the command-line listing shows and the install reports.
#pragma once

#include <functional>
#include <string_view>

// True when a listing line fits a patch directory name (8 characters); a longer name would be
// cut to the name of another directory, so it is never taken for a patch.
bool FitsPatchName(std::string_view listed);

// False for a name holding "\": the DOS paths built from it would name another directory.
bool UsablePatchName(std::string_view name);

// True for ID1, the game's own data directory, in any case: never a patch.
bool IsGameDataDirectory(std::string_view name);

// True for a name, in any case, that the program or the game itself uses in the game directory
// (the listing file temp.txt, quake_c.dat, the game's and the program's executables, ID1): a
// patch directory of that name would clash with them. The one rule for the install's patch
// name and for Rename.
bool IsOwnName(std::string_view name);

enum class PatchKind {
  Progs,
  Pak,
  Sources,
  SourcesIncomplete,
  NotAPatch,
  Id1,
  NameTooLong,
  InstallLeftover  // the private directory of an install that was killed
};

struct PatchJudgement {
  PatchKind Kind = PatchKind::NotAPatch;
  std::string_view MissingFile;  // for SourcesIncomplete: the first standard source missing
};

// Whether a directory holds a file of that name, in any case, directly: the directory's
// listing as the rules ask it.
using HeldFiles = std::function<bool(std::string_view file)>;

// The rules, over a directory named as a listing line names it and its listing (checkSources:
// the full scan's QuakeC source check, off in override mode). In order: a name too long to be
// a patch directory's, a name no DOS path can hold, sources (a PROGS.SRC, then every standard
// source file: the first one missing makes them incomplete), ID1, PROGS.DAT, PAK0.PAK.
// Complete sources are judged Sources even beside a PROGS.DAT, as Enter then compiles them;
// incomplete ones are what stops the main screen with its missing-file report. A directory
// known only by its contents' names (an archive not unpacked yet) has the empty name.
PatchJudgement JudgeHeldFiles(std::string_view listed, bool checkSources, const HeldFiles& holds);

// The rules over a sub-directory of the current (game) directory, its listing read once for
// all the questions (none is read when the name decides).
PatchJudgement JudgeListedDirectory(std::string_view listed, bool checkSources);

// True for the kinds the main screen shows in their slot.
bool ShownAsPatch(PatchKind kind);

// The kind's word in the command-line listing: progs, pak, sources, sources-incomplete,
// not-a-patch, id1, name-too-long, install-leftover.
std::string_view PatchKindWord(PatchKind kind);
