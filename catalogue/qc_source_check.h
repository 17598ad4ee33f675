// The test for complete QuakeC sources in a patch directory: a directory holding PROGS.SRC
// must also hold every one of the 31 standard source files, or the program stops with
// ERROR(4) naming the first one missing.
#pragma once

#include <functional>
#include <string_view>

// The standard QuakeC source files, in the order they are tested.
extern const std::string_view StandardQcFiles[31];

// The first standard source file that holds(file) says a directory lacks, in test order;
// empty when it holds them all. The one test of the sources, for every rule that asks.
std::string_view FirstMissingQcFile(const std::function<bool(std::string_view)>& holds);

// The first standard source file State.CandidateDir lacks, in test order; empty when it holds
// them all.
std::string_view MissingQcFile();

// Tests State.CandidateDir and sets State.QcSourcesFound to 1 (sources complete) or 0 (no
// PROGS.SRC). Ends the program with the ERROR(4) report when a standard file is missing.
void CheckQcSources();

// The ERROR(4) report naming the standard source file a source directory lacks; ends the
// program.
[[noreturn]] void ReportMissingQcFile(std::string_view file);
