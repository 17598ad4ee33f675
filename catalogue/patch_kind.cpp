// The scans' rules for one listed directory.
#include "catalogue/patch_kind.h"

#include "catalogue/patch_files.h"
#include "catalogue/qc_source_check.h"
#include "frame/program_state.h"
#include "platform/dos/dos_path.h"

bool FitsPatchName(std::string_view listed) { return listed.size() <= DirNameText::kCapacity; }

bool UsablePatchName(std::string_view name) { return name.find('\\') == std::string_view::npos; }

bool IsGameDataDirectory(std::string_view name) { return SameFolded(name, "ID1"); }

bool IsOwnName(std::string_view name) {
  constexpr std::string_view kOwnNames[] = {"temp.txt", "quake_c.dat", "quake.exe",
                                            "qova",     "qova.exe",    "ID1"};
  for (std::string_view own : kOwnNames)
    if (SameFolded(name, own)) return true;
  return false;
}

std::string_view CandidateGameFile() {
  if (CandidateHolds("PROGS.DAT")) return "PROGS.DAT";
  if (CandidateHolds("PAK0.PAK")) return "PAK0.PAK";
  return {};
}

PatchJudgement JudgeListedDirectory(std::string_view listed, bool checkSources) {
  if (!FitsPatchName(listed)) return {PatchKind::NameTooLong, {}};
  State.CandidateDir.Assign(listed);
  if (!UsablePatchName(listed)) return {PatchKind::NotAPatch, {}};
  // Every question below is about this one directory: it is read once for all of them.
  HeldListing candidate(listed);
  return JudgeHeldFiles(listed, checkSources,
                        [](std::string_view file) { return CandidateHolds(file); });
}

PatchJudgement JudgeHeldFiles(std::string_view listed, bool checkSources,
                              const std::function<bool(std::string_view)>& holds) {
  bool sources = false;
  if (checkSources && holds("PROGS.SRC")) {
    for (std::string_view file : StandardQcFiles)
      if (!holds(file)) return {PatchKind::SourcesIncomplete, file};
    sources = true;
  }
  if (IsGameDataDirectory(listed)) return {PatchKind::Id1, {}};
  if (sources) return {PatchKind::Sources, {}};
  if (holds("PROGS.DAT")) return {PatchKind::Progs, {}};
  if (holds("PAK0.PAK")) return {PatchKind::Pak, {}};
  return {PatchKind::NotAPatch, {}};
}

bool ShownAsPatch(PatchKind kind) {
  return kind == PatchKind::Progs || kind == PatchKind::Pak || kind == PatchKind::Sources;
}

std::string_view PatchKindWord(PatchKind kind) {
  switch (kind) {
    case PatchKind::Progs: return "progs";
    case PatchKind::Pak: return "pak";
    case PatchKind::Sources: return "sources";
    case PatchKind::SourcesIncomplete: return "sources-incomplete";
    case PatchKind::Id1: return "id1";
    case PatchKind::NameTooLong: return "name-too-long";
    case PatchKind::InstallLeftover: return "install-leftover";
    default: return "not-a-patch";
  }
}
