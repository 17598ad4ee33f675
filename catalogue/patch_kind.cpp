// The scans' rules for one listed directory.
#include "catalogue/patch_kind.h"

#include "app/program_state.h"
#include "catalogue/patch_files.h"
#include "launch/qc_source_check.h"
#include "platform/dos_path.h"

bool FitsPatchName(std::string_view listed) { return listed.size() <= DirNameText::kCapacity; }

bool UsablePatchName(std::string_view name) { return name.find('\\') == std::string_view::npos; }

bool IsGameDataDirectory(std::string_view name) { return SameFolded(name, "ID1"); }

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
  bool sources = false;
  if (checkSources && CandidateHolds("PROGS.SRC")) {
    if (std::string_view missing = MissingQcFile(); !missing.empty())
      return {PatchKind::SourcesIncomplete, missing};
    sources = true;
  }
  if (IsGameDataDirectory(listed)) return {PatchKind::Id1, {}};
  if (sources) return {PatchKind::Sources, {}};
  std::string_view file = CandidateGameFile();
  if (file == "PROGS.DAT") return {PatchKind::Progs, {}};
  if (file == "PAK0.PAK") return {PatchKind::Pak, {}};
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
    default: return "not-a-patch";
  }
}
