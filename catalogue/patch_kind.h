// What a listed sub-directory of the game directory is to the scans: the rules the main
// screen's scan fills its slots by, and the same rules judging any one directory for the
// command-line listing and the install's report.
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

// The file that makes State.CandidateDir a compiled patch: "PROGS.DAT", else "PAK0.PAK" (looked
// for only when there is no PROGS.DAT), else empty.
std::string_view CandidateGameFile();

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

// Judges the directory a listing line names as the scans do (checkSources: the full scan's
// QuakeC source check, off in override mode). Sets State.CandidateDir. Complete sources are
// judged Sources even beside a PROGS.DAT, as Enter then compiles them; incomplete ones are
// what stops the main screen with its missing-file report.
PatchJudgement JudgeListedDirectory(std::string_view listed, bool checkSources);

// The same rules over a directory known by its contents' names (an archive not unpacked
// yet): holds(file) tells whether the directory holds that file, in any case, directly.
// listed is the directory's name, already known to fit.
PatchJudgement JudgeHeldFiles(std::string_view listed, bool checkSources,
                              const std::function<bool(std::string_view)>& holds);

// True for the kinds the main screen shows in their slot.
bool ShownAsPatch(PatchKind kind);

// The kind's word in the command-line listing: progs, pak, sources, sources-incomplete,
// not-a-patch, id1, name-too-long, install-leftover.
std::string_view PatchKindWord(PatchKind kind);
