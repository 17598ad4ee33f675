// The rules for turning a mod archive's entry list into a new patch directory, decided before
// anything is written: which entry names are safe, which directory of the archive becomes the
// patch, what the patch is called, and whether the archive holds a patch at all. Plain
// functions over names and types; the reading and the writing live elsewhere.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/archive_reader.h"

// Why an entry name is refused.
enum class EntryNameProblem { None, Empty, Absolute, DriveLetter, ParentStep, ControlCharacter };

// The path an entry name takes inside the new directory: its components joined by "/", with
// "\" taken as a separator too (DOS tools write it) and "." and empty components dropped.
// Refuses names that start at a root ("/x", "\x"), hold a control character, step up ("..")
// or name a drive ("C:x", also after "./"). A name of nothing but "." gives "" (the directory
// itself).
EntryNameProblem EntryPath(std::string_view name, std::string& path);

// One entry of an archive as the layout decision sees it.
struct LayoutEntry {
  std::string Name;
  ArchiveEntryType Type = ArchiveEntryType::File;
};

struct InstallLayout {
  // Empty when the archive can be installed; otherwise the one line saying why not.
  std::string Refusal;
  // The directory the patch gets in the game directory.
  std::string PatchName;
  // Each entry's path inside the patch directory, in entry order; "" for the directory itself
  // (the archive's top directory, or "."). Filled only when the archive can be installed.
  std::vector<std::string> Paths;
};

// Decides the layout. archiveName is the archive's file name (its base name names the patch
// when no top directory does); asName, when not empty, names the patch instead.
InstallLayout DecideLayout(const std::vector<LayoutEntry>& entries, std::string_view archiveName,
                           std::string_view asName);

// The archive's file name without its directory and its archive extensions
// ("mods/ad_v1_80.zip" gives "ad_v1_80", "q.tar.gz" gives "q").
std::string ArchiveBaseName(std::string_view archivePath);

// Why the main screen could not list a patch of that name ("" when it can): longer than a
// patch directory name, the game's own ID1, a name the program itself uses (IsOwnName),
// beginning with - or + (the game would read an option), or holding a
// character that is no part of a DOS name.
std::string_view PatchNameProblem(std::string_view name);
