// Delete and rename of a patch directory.
#include "catalogue/delete_rename.h"

#include <algorithm>
#include <optional>
#include <string>

#include "catalogue/patch_kind.h"
#include "frame/program_state.h"
#include "platform/console/console.h"
#include "platform/dos/command_interpreter.h"
#include "platform/dos/dos_path.h"
#include "platform/files/disk_operations.h"

namespace {

// The mount point inside the patch directory, as a DOS path from the game directory; nothing
// when there is none (or the slot is empty).
std::optional<std::string> MountPointInPatch(std::string_view dir) {
  HostPath path = ResolveDosPath(dir);
  if (dir.empty() || !path.Found || !IsDirectory(path.Path)) return std::nullopt;
  std::optional<std::string> below = MountPointWithin(path.Path);
  if (!below) return std::nullopt;
  return DosPathBelow(dir, *below);
}

// Says why nothing was deleted and waits for a key, so the line can be read before the
// rebuild clears it.
void ReportMountPoint(const std::string& mountPoint) {
  std::string line = mountPoint + " is a mount point: nothing deleted. Press any key.";
  std::string_view shown = std::string_view(line).substr(0, 77);
  std::size_t nameLength = std::min(mountPoint.size(), shown.size());
  MoveCursor(3, 21);
  WriteGlyphs(shown.substr(0, nameLength));
  WriteText(shown.substr(nameLength));
  ReadKeyCode();
}

// Why a directory of that name could not come back from the scan as a patch: one of the
// program's own names, a path rather than a name (the typed line holds no control codes), or
// longer than a directory name; nothing when it could.
std::optional<std::string> WhyNotListable(std::string_view name) {
  if (IsOwnName(name)) return std::string(name) + " is a name the program itself uses";
  if (name.find_first_of("\\/") != std::string_view::npos)
    return std::string("the name holds a path separator");
  if (name.size() > DirNameText::kCapacity)
    return "the name is longer than " + std::to_string(DirNameText::kCapacity) + " characters";
  return std::nullopt;
}

// Says on the prompt's row why nothing was renamed, and waits for a key.
void ReportRefusedName(const std::string& reason) {
  MoveCursor(3, 21);
  WriteRepeated(' ', 77);  // the prompt and the typed name, up to column 79
  MoveCursor(3, 21);
  WriteText("Not renamed: " + reason + ". Press any key.");
  ReadKeyCode();
}

}  // namespace

void DeletePatch() {
  MoveCursor(3, 21);
  WriteText("Are you sure [Y/N]?");
  std::uint8_t key = ReadKeyCode();
  if (key == 'y' || key == 'Y') {
    std::string_view dir = SelectedPatch().DirName.View();
    if (std::optional<std::string> mountPoint = MountPointInPatch(dir)) {
      ReportMountPoint(*mountPoint);
      return;
    }
    CommandLineText command("deltree /y ");
    command.AddName(dir).AddSyntax(" >nul");
    RunCommand(command);
    return;
  }
  RunCommand("qova");
}

void RenamePatch() {
  MoveCursor(3, 21);
  WriteText("New Name : ");
  TypedText newName(ReadLine(TypedText::kCapacity).View());
  // A patch renamed out of the list's reach would vanish from it, or stop every start.
  if (std::optional<std::string> reason = WhyNotListable(newName.View())) {
    ReportRefusedName(*reason);
    return;
  }
  CommandLineText command("rename ");
  command.AddName(SelectedPatch().DirName.View()).AddSyntax(" ").AddName(newName.View());
  RunCommand(command);
}
