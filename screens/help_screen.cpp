// The help screen.
#include "screens/help_screen.h"

#include "frame/screen_header.h"
#include "platform/console/console.h"

namespace {

// Rows 7 to 17; "\xFE" is the small filled square of the PC character set.
constexpr std::string_view kHelpLines[] = {
    " \xFE  To execute a patch or compile QC files, highlight the patch and press ENTER",
    " \xFE  To exit QOVA, press the Escape key.",
    " \xFE  HELP .......... This screen.",
    " \xFE  CREATE INFO ... Creates a description file for the highlighted patch.",
    " \xFE  QOVA Setup .... Configures additional paramteres to execute Quake with.",
    " \xFE  OVERRIDE ...... This will cause QOVA not to search for every QC file if",
    "    COMPILATION     compilation is selected.",
    " \xFE  DELETE PATCH .. Deletes the highlighted patch.",
    " \xFE  RENAME PATCH .. Renames the highlighted patch.",
    " \xFE  DOS SHELL ..... Drops to DOS, to return to QOVA type 'EXIT'.",
    " \xFE  ABOUT ......... Information about QOVA and the author.",
};

}  // namespace

// Draws the head and the menu bar, then writes the table downwards from row 7 and waits for a key,
// whatever its code.
void ShowHelp() {
  DrawScreenHead();
  DrawMenuBar();
  MoveCursor(1, 7);
  for (std::string_view line : kHelpLines) WriteLine(line);
  // The eleven lines leave the cursor at the start of row 18. This line end and the "\r\n" after
  // it leave rows 18 and 19 blank, which puts the prompt on row 20; it is written without a line
  // end, so the cursor waits behind it.
  WriteLine();
  WriteText("\r\n");
  WriteText(" Press any key to return to QOVA ...");
  ReadKeyCode();
}
