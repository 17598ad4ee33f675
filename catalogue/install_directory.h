// The names of the install's and the update's private directories, which the scan of the game
// directory must recognise as well: here, below both the install and the patch list, so
// neither includes the other.
#pragma once

// The start of the private directories' names: longer than a patch name, so the scan never
// takes one for a patch, and sorted after every ASCII name, so it moves no patch to another
// slot meanwhile.
inline constexpr char kInstallDirectoryPrefix[] = "~qova-install-";
// The start of the update's private directories' names (the letters of its unpack directory
// follow): longer than a patch name and sorted after every ASCII name, as the install's are.
inline constexpr char kUpdateDirectoryPrefix[] = "~qova-update-";
