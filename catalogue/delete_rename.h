// The two commands that change patch directories themselves. Both act on the highlighted
// slot, also an empty one (then nothing is removed or renamed), and leave the rebuild of the
// main screen to the command loop.
#pragma once

// Asks "Are you sure [Y/N]?"; y or Y removes the patch directory with everything in it (a
// patch that holds a mount point is kept whole, with a line naming it and a key wait), any
// other key runs a fresh instance of the program and waits for it.
void DeletePatch();

// Asks for a new name and renames the patch directory to it, exactly as typed. A name the
// scan could not list back as a patch (longer than 8 characters, holding a path separator, one
// of the program's own names) is refused with a line saying why on the prompt's row, and a key
// wait; a name the file system refuses is left to the rename command and the rebuilt list.
void RenamePatch();
