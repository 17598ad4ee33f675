// What kind of program a file holds, told by its first bytes: a program of this host (an ELF
// file, a "#!" script, or anything else, which the runner treats as it always has), a DOS
// executable ("MZ" or "ZM" without a Windows header), a DOS .COM image (a name ending in
// .COM with none of these headers), or a Windows program (an "MZ" header whose 32-bit value
// at offset 3Ch points at "PE\0\0").
#pragma once

#include <string>

enum class ProgramKind { Host, DosExecutable, DosCom, Windows };

// The kind of the program in the file at the host path (a file that cannot be read is Host).
ProgramKind KindOfProgram(const std::string& path);

inline bool IsDosProgram(ProgramKind kind) {
  return kind == ProgramKind::DosExecutable || kind == ProgramKind::DosCom;
}
