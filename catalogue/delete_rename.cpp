// Delete and rename of a patch directory.
#include "catalogue/delete_rename.h"

#include <algorithm>
#include <optional>
#include <string>

#include "app/program_state.h"
#include "platform/command_interpreter.h"
#include "platform/console.h"
#include "platform/disk_operations.h"
#include "platform/dos_path.h"

namespace {

// The mount point inside the patch directory, as a DOS path from the game directory; nothing
// when there is none (or the slot is empty).
std::optional<std::string> MountPointInPatch(std::string_view dir) {
  HostPath path = ResolveDosPath(dir);
  if (dir.empty() || !path.Found || !IsDirectory(path.Path)) return std::nullopt;
  std::optional<std::string> below = MountPointWithin(path.Path);
  if (!below) return std::nullopt;
  std::string shown(dir);
  if (!below->empty()) shown += "\\" + *below;
  for (char& c : shown) c = c == '/' ? '\\' : c;
  return shown;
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

// True when a directory of that name could come back from the scan as a patch: no longer
// than a directory name, a line of the listing, and none of the program's own names.
bool ListableAsPatch(std::string_view name) {
  for (std::string_view own : {"temp.txt", "quake_c.dat", "ID1"})
    if (SameFolded(name, own)) return false;
  return name.size() <= DirNameText::kCapacity &&
         name.find_first_of("\\/\r\n\x1a") == std::string_view::npos;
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
  if (!ListableAsPatch(newName.View())) {
    WriteText(" That name cannot be listed as a patch: nothing renamed. Press any key.");
    ReadKeyCode();
    return;
  }
  CommandLineText command("rename ");
  command.AddName(SelectedPatch().DirName.View()).AddSyntax(" ").AddName(newName.View());
  RunCommand(command);
}
