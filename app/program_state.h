// The program's state: one instance for the run, fixed in size, no heap. Slot k (1 to 8) of
// the patch table belongs to line k of the game directory's sub-directory listing and is shown
// on screen row 11 + k. A fresh instance of the program starts empty.
#pragma once

#include <cstdint>

#include "platform/command_text.h"
#include "platform/file_identity.h"
#include "platform/fixed_text.h"

constexpr int kPatchSlots = 8;
// The list row of an empty slot; the empty-slot guard recognises it by this exact text.
constexpr char kEmptySlotLine[] = " --EMPTY--";

struct PatchSlot {
  DirNameText DirName;     // the patch directory; empty for an empty slot
  LongText DisplayLine;    // the text of the slot's list row
  TypedText Description;   // first line of the patch's QUAKE_C.INF
  std::int16_t CompileFlag = 0;  // 1: a full scan found complete QuakeC sources here
  // The directory the flag was set for; the flag holds only while the slot shows that very
  // directory, so Enter never compiles a directory no full scan found sources in.
  FileIdentity FlaggedDirectory;
};

struct ProgramState {
  PatchSlot PatchTable[kPatchSlots + 1];  // slots 1 to 8; index 0 unused
  std::int16_t SelectedSlot = 1;          // the highlighted slot, written only by the command loop
  std::int16_t SelectionValid = 0;        // the empty-slot guard's answer
  std::int16_t OverrideMode = 0;          // 1: scans skip the QuakeC source check
  DirNameText CandidateDir;               // the directory under test during a scan
  std::int16_t QcSourcesFound = 0;        // the source check's answer for CandidateDir
  SearchText GamePath;                    // the result of the last file search
  TypedText ExtraParameters;              // the extra game parameters
  CommandText<79> CommandLine;            // built command lines before they are handed over
  std::uint32_t RandomSeed = 0;           // the title sweep's colour sequence
};

extern ProgramState State;

// The slot the highlight is on.
inline PatchSlot& SelectedPatch() { return State.PatchTable[State.SelectedSlot]; }
