// The about screen.
#include "screens/about_screen.h"

#include "frame/screen_header.h"
#include "platform/console/console.h"

namespace {

// Rows 7 to 21, an empty text standing for a blank row.
constexpr std::string_view kAboutLines[] = {
    " QOVA was written in C++ as a plain text-mode program, one key per command.",
    "",
    " The QOVA project started on the 14/9/96 :",
    " version 1.2 was started on the 15/9/96.",
    " version 2.0 was started on the 16/9/96.",
    " version 3.0 was started on the 22/9/96.",
    "",
    " QOVA for me was never about color or graphics, but a main",
    " focus on QC-file management.",
    " The project was started out of love for the game of Quake.",
    "",
    " The Qovana authors are Quake players who keep many patches at hand.",
    " They welcome ideas and bug reports at qova@example.org.",
    "",
    " QOVA v3.0 was compiled at 8:14:22, 26/9/96",
};

}  // namespace

// The cursor is set once, at column 1 of row 7, and each WriteLine then moves it down a row, so a
// line's place follows from its index alone: entry 0 lands on row 7, entry 14 on row 21. A line
// added to the table pushes the later ones down.
void ShowAbout() {
  DrawScreenHead();
  DrawMenuBar();
  MoveCursor(1, 7);
  for (std::string_view line : kAboutLines) WriteLine(line);
  // The key's code is dropped; the call only holds the text on screen until a key comes.
  ReadKeyCode();
}
