// The game directory's sub-directories as the main screen's scan sees them, all of them and not
// only the first eight: the slot each takes, what the scan takes it for, and its description.
// Reads the directory listing directly, so nothing is written into the game directory.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/patch_kind.h"
#include "platform/files/fixed_text.h"

struct ListedDirectory {
  int Slot = 0;  // 1 to 8: the main screen's slot; 0 beyond the eighth listed directory
  std::string Name;
  PatchJudgement Judgement;
  TypedText Description;  // of a directory the main screen shows as a patch
  // The file and the reason when its description cannot be read (Description is then empty).
  std::string DescriptionProblem;
};

// The sub-directory names the scan's listing holds, in its order (what DIR /AD /B lists);
// false when the game directory cannot be read.
bool ListGameDirectories(std::vector<std::string>& names);

// Judges one listed directory, as the full scan does unless checkSources is false.
ListedDirectory JudgeListed(const std::string& name, int line, bool checkSources);

// Visits every listed sub-directory, in listing order. False when the game directory cannot
// be read.
bool VisitListedDirectories(bool checkSources,
                            const std::function<void(const ListedDirectory&)>& visit);
