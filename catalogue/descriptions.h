// Patch descriptions: the one-line file QUAKE_C.INF in a patch directory, shown beside the
// patch's name; the Create-Info command that writes it, and the empty-slot guard run before
// the commands that need a patch on the highlighted row.
#pragma once

#include <string>
#include <string_view>

#include "platform/files/fixed_text.h"

// Reads the first line (60 characters at most) of a patch directory's QUAKE_C.INF, as
// LoadDescriptions reads it; empty when it has none.
void ReadDescription(std::string_view dir, TypedText& description);

// Reads the description as ReadDescription does, but never stops the program or waits: a
// description that is no regular file (a FIFO, a device, a link to one) or cannot be opened
// leaves the description empty, and false with why naming the file and the reason.
bool ReadDescriptionIfReadable(std::string_view dir, TypedText& description, std::string& why);

// Reads the first line (60 characters at most) of each patch's QUAKE_C.INF into its slot: as
// UTF-8 when it is written so (an editor's file), else as code page 437 (the program's own).
// Info writes code page 437.
void LoadDescriptions();

// Sets State.SelectionValid: 1 when the highlighted row holds a patch; 0 (with the message
// "Cannot use an empty spot" on row 21 for 700 ms) when it is empty. Pauses 700 ms either way.
void CheckSlotNotEmpty();

// Asks for a description, writes it to the highlighted patch's QUAKE_C.INF, runs a fresh
// instance of the program and ends with exit code 0 when that instance ends.
[[noreturn]] void CreateInfo();
