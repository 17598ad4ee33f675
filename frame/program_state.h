// The program's state: one instance for the run, fixed in size, no heap. Slot k (1 to 8) of
// the patch table belongs to line k of the game directory's sub-directory listing and is shown
// on screen row 11 + k. A fresh instance of the program starts empty.
#pragma once

#include <cstdint>

#include "platform/dos/command_text.h"
#include "platform/files/file_identity.h"
#include "platform/files/fixed_text.h"

// Each field names who writes it and who reads it. The modules keep some state of their own
// besides, all of it below, in the layer that owns it (tools/check-state-inventory.py, run by
// make test, finds each file that keeps some and fails on one this list does not name):
//  platform/console/console.cpp          Screen (the PC screen model: every console operation
//                                        writes it, the host presents it), the installed
//                                        ConsoleHost, a requested Ctrl-Break, a pending extended
//                                        key's second code, ReadLine's template line
//  platform/console/terminal.cpp         the terminal host (modes found at the start, renderer, key
//                                        decoder, output bytes), the signals seen, the restore
//                                        bytes, whether the restore at exit is registered
//                                        (StartTerminal)
//  platform/console/terminfo.cpp         ncurses' cur_term: the terminal description setupterm
//                                        loaded
//  platform/process/ending_signals.cpp   the ending signal noted, the running child (and whether it
//                                        leads its process group), the restore procedure, the
//                                        handlers' own stack
//  platform/process/foreground_group.cpp the process group the terminal was handed to
//  platform/process/program_runner.cpp   the clock of the grace times (set by tests), a Ctrl-C
//                                        seen while a boxed program runs
//  platform/dos/command_interpreter.cpp  how "qova" starts this program again (SelfExecutable), the
//                                        game directory (drive C:), the programs the player
//                                        named in place of command words (QUAKE, QCCDOS)
//  platform/files/beneath.cpp            the game directory held open and its path, the current
//                                        directory by the names it was reached through, the walk
//                                        forced for tests, whether the kernel lacks openat2
//  platform/dos/dos_path.cpp             the cache of directory listings and the one held,
//                                        KindOfDosPath's scratch paths
//  platform/files/text_file.cpp          how many temporary files it has made (their names' tag)
//  platform/archive/archive_reader.cpp   libarchive's functions, found when an archive is first
//                                        opened
//  app/command_line.cpp                  an interrupt seen during --install
//  app/run_patch.cpp                     --run's line on its way to standard output, the
//                                        terminal's modes at its start

constexpr int kPatchSlots = 8;
// The list row of an empty slot; the empty-slot guard recognises it by this exact text.
constexpr char kEmptySlotLine[] = " --EMPTY--";

struct PatchSlot {
  // The patch directory; empty for an empty slot. Written by the scans (catalogue/patch_table);
  // read by the list rows (BuildDisplayLines), the descriptions, delete and rename, the
  // compilation and the game launch.
  DirNameText DirName;
  // The text of the slot's list row. Written by BuildDisplayLines (app/main_screen); read by
  // the command loop, which draws it, and the empty-slot guard (catalogue/descriptions).
  LongText DisplayLine;
  // The first line of the patch's QUAKE_C.INF. Written by LoadDescriptions
  // (catalogue/descriptions); read by BuildDisplayLines.
  TypedText Description;
  // 1: a full scan found complete QuakeC sources here. Written by the scans; read by the
  // game launch, which compiles first.
  std::int16_t CompileFlag = 0;
  // The directory the flag was set for; the flag holds only while the slot shows that very
  // directory, so Enter never compiles a directory no full scan found sources in. Written and
  // read by the scans.
  FileIdentity FlaggedDirectory;
};

struct ProgramState {
  // Slots 1 to 8; index 0 unused. See PatchSlot for each field's writers and readers.
  PatchSlot PatchTable[kPatchSlots + 1];
  // The highlighted slot. Written only by the command loop (app/command_loop); read through
  // SelectedPatch() by the descriptions, delete and rename, the compilation and the game
  // launch, which also spells the command line after it.
  std::int16_t SelectedSlot = 1;
  // The empty-slot guard's answer: 1 when the highlighted slot holds a patch. Written by the
  // guard (catalogue/descriptions) and cleared by the command loop before each command that
  // asks it; read by the command loop.
  std::int16_t SelectionValid = 0;
  // 1: scans skip the QuakeC source check. Written by RunQova (the /o switch,
  // app/program_entry) and the Override command (app/command_loop); read by the main-screen
  // build (app/main_screen), which picks the scan.
  std::int16_t OverrideMode = 0;
  // The directory under test during a scan. Written by the scans; read by the source check
  // (catalogue/qc_source_check) and CandidateHolds (catalogue/patch_files).
  DirNameText CandidateDir;
  // One line naming a working directory qc that the scan's recovery left alone (a marker
  // this program did not write, or more in it than its marker lists). Cleared and written by
  // the scans (catalogue/patch_table); read by the main-screen build (app/main_screen).
  FixedText<77> RecoveryNote;
  // The source check's answer for CandidateDir. Written by the source check; read by its
  // callers.
  std::int16_t QcSourcesFound = 0;
  // The result of the last file search along PATH. Written and read by the installation check
  // (screens/install_check) and the compilation's search for its programs (launch/compilation).
  SearchText GamePath;
  // The extra game parameters. Written by the parameters setup (screens/launch_parameters),
  // typed or read from its file; read by the game launch (launch/game_launch).
  TypedText ExtraParameters;
  // A built command line before it is handed over. Written and read by the compilation's steps
  // and the game launch.
  CommandText<79> CommandLine;
  // The title sweep's colour sequence. Written and read by RandomBelow (frame/screen_header).
  std::uint32_t RandomSeed = 0;
};

extern ProgramState State;

// Makes State a fresh instance, in place: no whole copy of it is made on the way.
void ResetProgramState();

// The slot the highlight is on.
inline PatchSlot& SelectedPatch() { return State.PatchTable[State.SelectedSlot]; }
