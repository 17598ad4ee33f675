// The DOS shell screen.
#include "screens/dos_shell.h"

#include "app/screen_header.h"
#include "platform/command_interpreter.h"
#include "platform/console.h"

void DosShell() {
  DrawScreenHead();
  WriteLine();
  WriteText("\r\n");
  WriteLine(" Type 'EXIT' to return to QOVA ...");
  // The hint must already be written, because the interactive shell holds control until EXIT.
  RunCommand("command");
}
