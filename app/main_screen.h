// The program's start-up and its main screen. Layout (columns and rows from 1): header on
// rows 1-3, the title sweep on row 5, status lines on rows 7, 9 and 10, the patch list on
// rows 12-19, prompts on row 21 from column 3, the separator on row 22 and the two-row
// command menu on rows 23-24.
#pragma once

// True when the arguments hold the one switch the program takes, /o in any case.
bool StartsWithOverride(int argc, const char* const* argv);

// Runs the program with its arguments ("/o", in any case, starts with the source check off)
// and returns its exit code. The program ends inside; this catches the end.
int RunQova(int argc, const char* const* argv);

// The start-up build: clears the screen in the colours found at start-up, draws the main
// screen and enters the command loop. Never returns.
[[noreturn]] void StartUp();

// Rebuilds the main screen (all but the list rows, which the command loop draws).
void RefreshMainScreen();

// Composes the list row of all eight slots.
void BuildDisplayLines();

// Draws the separator and the command menu on rows 22 to 24; leaves colour 7 and the cursor
// at column 1 of row 25.
void DrawMenuBar();

// Writes one menu letter in white, then goes back to light grey.
void HotkeyLetter(char letter);
