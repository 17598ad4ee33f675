// The name of the install's private directories, which the scan of the game directory must
// recognise as well: here, below both the install and the patch list, so neither includes
// the other.
#pragma once

// The start of the private directories' names: longer than a patch name, so the scan never
// takes one for a patch, and sorted after every ASCII name, so it moves no patch to another
// slot meanwhile.
inline constexpr char kInstallDirectoryPrefix[] = "~qova-install-";
