// The names of patches the install makes: which names the main screen can list, the patch
// name an archive's file name gives, and a listable name derived from one it cannot list.
#pragma once

#include <functional>
#include <string>
#include <string_view>

// Why the main screen could not list a patch of that name ("" when it can): longer than a
// patch directory name, the game's own ID1, a name the program itself uses (IsOwnName),
// beginning with - or + (the game would read an option), or holding a character that is no
// part of a DOS name.
std::string_view PatchNameProblem(std::string_view name);

// The archive's file name without its directory and its archive extensions
// ("mods/ad_v1_80.zip" gives "ad_v1_80", "q.tar.gz" gives "q").
std::string ArchiveBaseName(std::string_view archivePath);

// A name the main screen can list, made from one it cannot: its letters, digits, "_" and "-"
// in lower case, a trailing version ("_v1_80", "-1.2", "v2", "_final") dropped, cut to 8
// characters. When that name is taken (taken says so, in any case) or is one the program or
// the game uses, a digit 1-9 takes the place of its last character. "" when nothing usable is
// left or every digit is taken.
std::string DerivePatchName(std::string_view name,
                            const std::function<bool(std::string_view)>& taken);
