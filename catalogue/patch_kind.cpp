// The rules for what one listed directory is.
#include "catalogue/patch_kind.h"

#include <optional>

#include "catalogue/patch_files.h"
#include "catalogue/qc_source_check.h"
#include "platform/dos/dos_path.h"
#include "platform/files/fixed_text.h"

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

namespace {

// The rules that the name alone decides; none when the contents must be asked.
std::optional<PatchJudgement> JudgeName(std::string_view listed) {
  // Length is tested first, so a name of nine or more characters that also holds a backslash comes
  // out as NameTooLong, not NotAPatch. An empty name passes both tests and goes on to the
  // contents.
  if (!FitsPatchName(listed)) return PatchJudgement{PatchKind::NameTooLong, {}};
  if (!UsablePatchName(listed)) return PatchJudgement{PatchKind::NotAPatch, {}};
  return std::nullopt;
}

}  // namespace

PatchJudgement JudgeHeldFiles(std::string_view listed, bool checkSources, const HeldFiles& holds) {
  if (std::optional<PatchJudgement> byName = JudgeName(listed)) return *byName;
  bool sources = false;
  // With checkSources off, PROGS.SRC is not even asked for: a directory holding it beside
  // PROGS.DAT is then Progs, and one holding it alone is NotAPatch.
  if (checkSources && holds("PROGS.SRC")) {
    // The judgement keeps this view without copying the text, so the name's storage must outlive
    // it.
    if (std::string_view file = FirstMissingQcFile(holds); !file.empty())
      return {PatchKind::SourcesIncomplete, file};
    sources = true;
  }
  // Tested after the missing-file return, so ID1 with incomplete sources gives SourcesIncomplete,
  // while ID1 with complete ones gives Id1.
  if (IsGameDataDirectory(listed)) return {PatchKind::Id1, {}};
  if (sources) return {PatchKind::Sources, {}};
  if (holds("PROGS.DAT")) return {PatchKind::Progs, {}};
  if (holds("PAK0.PAK")) return {PatchKind::Pak, {}};
  return {PatchKind::NotAPatch, {}};
}

PatchJudgement JudgeListedDirectory(std::string_view listed, bool checkSources) {
  // JudgeHeldFiles repeats this test; it is made here as well so that a name that settles the
  // matter returns before HeldListing is constructed.
  if (std::optional<PatchJudgement> byName = JudgeName(listed)) return *byName;
  // Every question below is about this one directory: it is read once for all of them.
  HeldListing held(listed);
  // held has to stay in scope until this call returns, since the questions are asked during it.
  return JudgeHeldFiles(listed, checkSources,
                        [listed](std::string_view file) { return DirectoryHolds(listed, file); });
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
    // Neither judging function above returns this kind.
    case PatchKind::InstallLeftover: return "install-leftover";
    // Takes NotAPatch and also a kind added later without its own case.
    default: return "not-a-patch";
  }
}
