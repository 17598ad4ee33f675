// Case aliases for the compiler's sources.
//
// Sources from DOS archives carry names in any case (PROGS.SRC, DEFS.QC), while a compiler
// on this case-sensitive host opens progs.src and each source exactly as progs.src lists it.
// Before the compiler runs in the working directory, each name it will open gets an alias (a
// symbolic link) to the file of that name in another case; the aliases are removed after it
// ran, so the sources keep their own names.
#pragma once

#include <string_view>

#include "platform/files/fixed_text.h"

// The aliases for the current directory: first the names that need one, then which of them
// were made. Only an alias recorded here as made is ever removed, so a link of the user's
// among the sources keeps its place whatever it points at.
struct SourceAliases {
  static constexpr int kCapacity = 128;
  FixedText<60> Names[kCapacity];
  bool Made[kCapacity] = {};
  int Count = 0;
};

// Finds the names that need an alias in the current directory: "progs.src" for PROGS.SRC in
// another case, and each file progs.src lists that exists only in another case.
void PlanSourceAliases(SourceAliases& aliases);

// Makes the planned aliases, each a link to the file of its name in another case, and
// records each one made.
void MakeSourceAliases(SourceAliases& aliases);

// True when the entry name of the open directory is a case alias: a link to the same name in
// another case.
bool IsCaseAliasAt(int directory, const char* name);

// Removes the aliases recorded as made, each only while it is still such a link.
void UnlinkSourceAliases(SourceAliases& aliases);
