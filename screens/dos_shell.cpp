// The DOS shell screen.
#include "screens/dos_shell.h"

#include "frame/screen_header.h"
#include "platform/console/console.h"
#include "platform/dos/command_interpreter.h"

// Writes the hint before RunCommand, so it is already on screen when the shell's prompt appears.
void DosShell() {
  DrawScreenHead();
  WriteLine();
  WriteText("\r\n");
  WriteLine(" Type 'EXIT' to return to QOVA ...");
  RunCommand("command");
}
