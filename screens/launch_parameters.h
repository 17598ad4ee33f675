// The extra game parameters and their file quake_c.dat in the game directory: two lines, the
// fixed comment "// Qovana (QOVA) configuration file." and the parameters exactly as typed
// (0 to 60 characters), each ended by CR LF.
#pragma once

// Asks for the parameters on row 21 and stores them in quake_c.dat (replacing the old file).
void SetupParameters();

// Loads State.ExtraParameters from the first 60 characters of line 2 of quake_c.dat (a line
// an editor wrote as UTF-8 decoded, as descriptions are); a file without line 2 gives empty
// parameters, a missing file ends the program with error 2.
void ReadLaunchParameters();
