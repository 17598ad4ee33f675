// The install of a patch from a mod archive into a new directory of the game directory (the
// current one), or over an installed version of it (--update, catalogue/patch_update.h). Two
// passes over the archive: the first reads every entry's header and decides, before anything
// is written, whether and where the archive can go; the second streams the data into a
// private directory, which one rename then puts in place. Whatever stops it (a refusal, a
// damaged archive, a full disk, the size limit, an ending signal) leaves the game directory as
// it was. Each install leaves its record in the patch (catalogue/install_record.h).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "catalogue/install_directory.h"
#include "catalogue/patch_update.h"

inline constexpr std::uint64_t kDefaultMaxInstallBytes = 4ULL << 30;
inline constexpr std::size_t kMaxInstallEntries = 100000;
// The longest description Info takes, in characters of code page 437.
inline constexpr std::size_t kLongestDescription = 60;

struct InstallRequest {
  std::string Archive;  // the archive's path
  std::string AsName;   // the patch's name when given (--as)
  std::uint64_t MaxBytes = kDefaultMaxInstallBytes;
  bool Update = false;  // --update: over the installed version, keeping the player's files
  // --describe: the patch's description in code page 437 (DescriptionForInfo), written as its
  // QUAKE_C.INF in place of any the archive brings.
  std::optional<std::string> Description;
  // Told each step of an update; tests stop it there. None in the program.
  std::function<void(UpdateStep)> AtUpdateStep;
};

// How far the second pass has come: bytes written of the bytes the archive declares, and the
// file now being written.
struct InstallProgress {
  std::uint64_t Done = 0;
  std::uint64_t Total = 0;
  std::string_view Entry;
};

struct InstallOutcome {
  // 0 installed, 1 refused or failed, 128 + the signal when an ending signal stopped it.
  int ExitCode = 1;
  // The one line that reports it, without a line end.
  std::string Message;
};

// A description typed in UTF-8 as Info takes it: in code page 437, at most 60 characters, no
// control characters. The problem, or "" with cp437 set.
std::string DescriptionForInfo(std::string_view utf8, std::string& cp437);

// Installs the archive. progress is called as data is written; stopSignal is asked between
// blocks and returns the signal that asks the install to stop, or 0.
InstallOutcome InstallPatch(const InstallRequest& request,
                            const std::function<void(const InstallProgress&)>& progress,
                            int (*stopSignal)());
