// Where the compiler will write: the first word of a patch's PROGS.SRC names the output file,
// as a path from the working directory DIR\qc ("../progs.dat" puts PROGS.DAT into the patch
// directory). The compiler writes there and beside it (the same name with .lno), so an output
// outside the patch directory would replace a file of the user's elsewhere, and an output
// that is a link, or a file with a second name, would be written through into another file.
#pragma once

#include <string>
#include <string_view>

#include "platform/files/fixed_text.h"

enum class OutputVerdict {
  Inside,   // the output lands in the patch directory or below it, not in qc
  Outside,  // it lands outside the patch directory or in qc, or a link is on the way
  Through,  // the file there or its .lno companion is a link, or no plain file of one name
  Unclean,  // the word cannot be read cleanly: a NUL, or a control byte at or in it
  TooLong,  // the word, or what comes before it, is longer than can be read
};

struct ProgsOutput {
  OutputVerdict Verdict = OutputVerdict::Inside;
  LongText Path;  // the output path as PROGS.SRC writes it
};

// Reads the output path of dir\PROGS.SRC as the compiler (fteqcc) reads it, and tells whether
// it stays inside the patch: no path from the root or a drive, no climb above the patch
// directory, not into the working directory, no symbolic link on the way, and no link or
// second name at the file or at its .lno companion. "\" counts as a separator as well as
// "/". A PROGS.SRC that names no output passes: the compiler then writes nothing.
ProgsOutput CheckProgsOutput(std::string_view dir);

// The name of the first PROGS.DAT or PROGS.LNO (in any case) in the patch directory (a host
// path, absolute so that it holds from anywhere) that is a link, has a second name or is no
// regular file; empty when there is none.
LongText OutputNotOwnFile(const std::string& patch);
