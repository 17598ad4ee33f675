// The two commands that change patch directories themselves. Both act on the highlighted
// slot, also an empty one (then nothing is removed or renamed), and leave the rebuild of the
// main screen to the command loop.
#pragma once

// Asks "Are you sure [Y/N]?"; y or Y removes the patch directory with everything in it (a
// patch that holds a mount point is kept whole, with a line naming it and a key wait), any
// other key runs a fresh instance of the program and waits for it.
void DeletePatch();

// Asks for a new name and renames the patch directory to it, exactly as typed; a name the
// scan could not list back as a patch is refused with a line and a key wait.
void RenamePatch();
