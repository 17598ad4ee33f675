// The program entry: takes the terminal, runs the program, gives the terminal back.
#include "app/main_screen.h"
#include "platform/terminal.h"

int main(int argc, char** argv) {
  if (!StartTerminal()) return 2;
  int exitCode = RunQova(argc, argv);
  StopTerminal();
  return exitCode;
}
