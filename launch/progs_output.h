// Where the compiler will write: the first word of a patch's PROGS.SRC names the output file,
// as a path from the working directory DIR\qc ("../progs.dat" puts PROGS.DAT into the patch
// directory). The compiler writes there and beside it (the same name with .lno), so an output
// outside the patch directory would replace a file of the user's elsewhere.
#pragma once

#include <string_view>

#include "platform/fixed_text.h"

struct ProgsOutput {
  bool Inside = true;  // the output lands in the patch directory or below it, not in qc
  LongText Path;       // the output path as PROGS.SRC writes it
};

// Reads the output path of dir\PROGS.SRC and tells whether it stays inside the patch: no
// path from the root or a drive, no climb above the patch directory, not into the working
// directory, and no symbolic link on the way or at the file (or at its .lno companion).
// "\" counts as a separator as well as "/". A PROGS.SRC that names no output passes: the
// compiler then writes nothing.
ProgsOutput CheckProgsOutput(std::string_view dir);
