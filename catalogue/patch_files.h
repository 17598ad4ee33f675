// The files of a patch directory as the scan, the source check, the descriptions and the
// compilation look for them.
#pragma once

#include <string_view>

#include "platform/files/fixed_text.h"

// The DOS path of a file in a patch directory: the directory, "\" and the file name.
LongText PatchFilePath(std::string_view dir, std::string_view file);

// True when a file of that name exists relative to the current directory (not a directory,
// and not only somewhere along PATH).
bool FoundHere(std::string_view name);

// True when the directory (a sub-directory of the current one) holds the named file, by
// FoundHere.
bool DirectoryHolds(std::string_view dir, std::string_view file);

// DirectoryHolds for the directory under test (CandidateDir).
bool CandidateHolds(std::string_view file);
