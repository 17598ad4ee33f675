// The terminal host: draws the screen model onto the real terminal the program runs in and
// decodes its keys into PC key codes. Start it before the program draws; stop it on the way
// out (it is also stopped by signals and at process exit, so the terminal is always restored).
#pragma once

// Takes over the terminal and installs it as the console host. Without a terminal (input or
// output not a TTY) it writes one line to stderr and returns false.
bool StartTerminal();

// Draws the last state of the screen, leaves the cursor where the program left it and gives
// the terminal back as it was found. Safe to call more than once.
void StopTerminal();

// Whether the terminal takes UTF-8: whether the locale the user chose (LC_ALL, else LC_CTYPE,
// else LANG, the first that is set) names UTF-8 as its character set.
bool LocaleIsUtf8();

// Whether the user asks for no colours: NO_COLOR set to a value that is not empty.
bool ColoursRefused();
