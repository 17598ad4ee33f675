// The scans that fill the patch table (the program state's PatchTable) from the game
// directory's sub-directory listing.
#pragma once

// The full scan: lists the game directory's sub-directories and fills the eight slots with
// those that hold a PROGS.DAT, a PAK0.PAK or complete QuakeC sources. Ends the program with
// ERROR(2) when there is nothing to show.
void ScanPatches();

// The same without the QuakeC source check; used while OverrideMode is 1.
void ScanPatchesQuick();
