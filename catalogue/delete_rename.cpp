// Delete and rename of a patch directory.
#include "catalogue/delete_rename.h"

#include "catalogue/patch_table.h"
#include "platform/command_interpreter.h"
#include "platform/console.h"

void DeletePatch() {
  MoveCursor(3, 21);
  WriteText("Are you sure [Y/N]?");
  std::uint8_t key = ReadKeyCode();
  if (key == 'y' || key == 'Y') {
    CommandLineText command("deltree /y ");
    command.AddName(SelectedPatch().DirName.View()).AddSyntax(" >nul");
    RunCommand(command);
    return;
  }
  RunCommand("qova");
}

void RenamePatch() {
  MoveCursor(3, 21);
  WriteText("New Name : ");
  TypedText newName(ReadLine(TypedText::kCapacity).View());
  CommandLineText command("rename ");
  command.AddName(SelectedPatch().DirName.View()).AddSyntax(" ").AddName(newName.View());
  RunCommand(command);
}
