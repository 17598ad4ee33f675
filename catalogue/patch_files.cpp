// The files of a patch directory, found relative to the game directory.
#include "catalogue/patch_files.h"

#include "frame/program_state.h"
#include "platform/dos/command_interpreter.h"

LongText PatchFilePath(std::string_view dir, std::string_view file) {
  LongText path(dir);
  path.Append('\\');
  path.Append(file);
  return path;
}

bool DirectoryHolds(std::string_view dir, std::string_view file) {
  return FoundHere(PatchFilePath(dir, file).View());
}

bool CandidateHolds(std::string_view file) {
  return DirectoryHolds(State.CandidateDir.View(), file);
}

bool FoundHere(std::string_view name) {
  // A file found along PATH comes back with its directory in front, never as the name
  // itself, so the search needs no PATH.
  return FindFile(name, {}) == name;
}
