// The QuakeC source check.
#include "catalogue/qc_source_check.h"

#include "catalogue/patch_files.h"
#include "frame/program_state.h"
#include "platform/console/console.h"
#include "platform/process/program_end.h"

// Decides whether a directory's QuakeC sources are complete by asking a predicate about the names
// in this table, in table order, and stopping at the first one it denies. CheckQcSources starts
// that walk only once PROGS.SRC is present, then either records the answer in State or ends the
// program. An empty result means nothing is missing, which works because no name here is empty.
const std::string_view StandardQcFiles[31] = {
    "defs.qc",     "subs.qc",     "fight.qc",   "ai.qc",     "combat.qc",   "items.qc",
    "weapons.qc",  "world.qc",    "client.qc",  "player.qc", "monsters.qc", "doors.qc",
    "buttons.qc",  "triggers.qc", "plats.qc",   "misc.qc",   "ogre.qc",     "demon.qc",
    "shambler.qc", "knight.qc",   "soldier.qc", "wizard.qc", "dog.qc",      "zombie.qc",
    "boss.qc",     "tarbaby.qc",  "hknight.qc", "fish.qc",   "shalrath.qc", "enforcer.qc",
    "oldone.qc",
};

[[noreturn]] void ReportMissingQcFile(std::string_view file) {
  WriteLine();
  WriteText("\r\n");
  WriteLine(" A directory containing QC files was found.");
  WriteText("\r\n");
  WriteText(" ERROR(4)!, ");
  WriteText(file);
  WriteLine(" not found.");
  WriteText("\r\n");
  WriteLine(" This is a required file for the compilation of QC files.");
  WriteText("\r\n");
  WriteLine(" Use the /o parameter to skip detection of QC files.");
  EndProgram(1);
}

std::string_view FirstMissingQcFile(const std::function<bool(std::string_view)>& holds) {
  for (std::string_view file : StandardQcFiles)
    if (!holds(file)) return file;
  return {};
}

std::string_view MissingQcFile() { return FirstMissingQcFile(CandidateHolds); }

void CheckQcSources() {
  if (!CandidateHolds("PROGS.SRC")) {
    State.QcSourcesFound = 0;
    return;
  }
  if (std::string_view file = MissingQcFile(); !file.empty()) ReportMissingQcFile(file);
  // The report above never returns, so 1 is stored only when all 31 files were found.
  State.QcSourcesFound = 1;
}
