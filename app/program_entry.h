// The program's run, from its arguments to its exit code.
#pragma once

// True when the arguments hold the one switch the program takes, /o in any case.
bool StartsWithOverride(int argc, const char* const* argv);

// Runs the program with its arguments ("/o", in any case, starts with the source check off)
// and returns its exit code. The program ends inside; this catches the end.
int RunQova(int argc, const char* const* argv);

// The start-up build: clears the screen in the colours found at start-up, draws the main
// screen and enters the command loop. Never returns.
[[noreturn]] void StartUp();
