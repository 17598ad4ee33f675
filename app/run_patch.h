// The --run option: a patch started by its name, without the full screen. The name is matched
// against every listed sub-directory (beyond the eighth too), its spelling first and then
// without regard to case; a patch is launched as Enter launches it, a source patch compiled
// first, and the messages go to standard output as lines.
#pragma once

#include <optional>
#include <string_view>

#include "catalogue/patch_list.h"
#include "platform/dos/command_interpreter.h"

// The listed sub-directory the name stands for, judged as the main screen judges it (sources
// checked unless checkSources is false); nothing when none is, or the listing cannot be read
// (readable then false).
std::optional<ListedDirectory> FindPatchToRun(std::string_view name, bool checkSources,
                                              bool& readable);

// Launches the patch (one the main screen shows) with the extra parameters after the saved
// ones, the console written to standard output; returns the exit status: the game's (128 + the
// signal that ended it), 1 when the compilation failed or the game could not start.
int RunListedPatch(const ListedDirectory& patch, const ProgramArguments& parameters,
                   bool overrideMode);
