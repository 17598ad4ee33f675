// The main screen's keyboard loop: draws the patch list with a highlighted row, moves the
// highlight and runs the command a key names. It never returns; every way out of it ends the
// program (Escape: exit code 1, after a launch: 1, after the DOS shell: 0).
#pragma once

[[noreturn]] void CommandLoop();
