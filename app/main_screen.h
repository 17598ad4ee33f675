// The main screen. Layout (columns and rows from 1): header on rows 1-3, the title sweep on
// row 5, status lines on rows 7, 9 and 10, the patch list on rows 12-19, a note of a working
// directory the scan left alone on row 20 from column 3, prompts on row 21 from column 3, the
// separator on row 22 and the two-row command menu on rows 23-24 (the menu bar,
// frame/screen_header.h).
#pragma once

// The start-up build of the main screen (all but the list rows, which the command loop draws).
void DrawMainScreen();

// Rebuilds the main screen (all but the list rows) after a command has used the screen.
void RefreshMainScreen();

// Composes the list row of all eight slots.
void BuildDisplayLines();
