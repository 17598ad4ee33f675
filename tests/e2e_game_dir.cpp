// The temporary game directories and launcher scripts of the end-to-end tests.
#include "tests/e2e_game_dir.h"

namespace fs = std::filesystem;

// Lays out game directories, patches and launcher scripts under one temporary root. The
// constructor links bin/qova to the built program, and LaunchCommand puts that bin first on PATH,
// so a script that runs plain qova gets the build under test. The game directory must exist by the
// time the script runs, as its cd otherwise ends it with status 99.
E2eGameDir::E2eGameDir() : TempTree("qova-e2e") {
  MakeDir("bin");
  MakeDir("home");
  fs::create_symlink(QOVA_BINARY, root_ / "bin" / "qova");
}

void E2eGameDir::MakeGame(const fs::path& directory) const {
  // The script expands $* and $(pwd) at each run, while the log path is filled in here from root_
  // and quoted for sh.
  WriteScript(directory / "QUAKE.EXE",
              "echo \"GAME ARGS: $*\"\n"
              "echo \"$(pwd) $*\" >> " +
                  ShellQuoted((root_ / "game.log").string()) + "\n");
  WriteFile(directory / "ID1" / "PAK1.PAK", EmptyPak());
}

void E2eGameDir::MakeStandardGame() const {
  MakeGame();
  AddCompiledPatch("game/CTF", "Capture the flag");
  WriteFile("game/Maps/readme.txt", "not a patch\r\n");
  WriteFile("game/Rocket/pak0.pak", EmptyPak());
}

void E2eGameDir::AddCompiledPatch(const fs::path& directory, std::string_view description) const {
  WriteFile(directory / "PROGS.DAT", "progs");
  if (!description.empty()) WriteFile(directory / "QUAKE_C.INF", std::string(description) + "\r\n");
}

void E2eGameDir::AddSourcePatch(const fs::path& directory) const {
  MakeDir(directory);
  fs::copy(fs::path(QOVA_SOURCE_DIR) / "tests" / "fixtures" / "qc_patch", root_ / directory);
}

void E2eGameDir::WriteParameters(const fs::path& gameDirectory, std::string_view line) const {
  WriteFile(gameDirectory / "quake_c.dat",
            "// Qovana (QOVA) configuration file.\r\n" + std::string(line) + "\r\n");
}

std::string E2eGameDir::LaunchCommand(const LaunchOptions& options) {
  // The status is saved straight after the program, since each later command replaces $?. An
  // ignored HUP, unlike the trapped INT, is inherited by the program. Environment, Program and
  // Arguments go in unquoted, so sh splits them into words.
  std::string script =
      "#!/bin/sh\n"
      "cd " +
      ShellQuoted((root_ / options.Directory).string()) +
      " || exit 99\n"
      "PATH=" +
      ShellQuoted((root_ / "bin").string() + ":/usr/local/bin:/usr/bin:/bin") +
      "\n"
      "HOME=" +
      ShellQuoted((root_ / "home").string()) +
      "\n"
      "SHELL=" +
      ShellQuoted(options.Shell) +
      "\n"
      "export PATH HOME SHELL\n"
      "unset ENV BASH_ENV CDPATH\n"
      // Ctrl-C in the pane reaches this script too, as it would not reach an interactive shell
      // running the program as a job; a trap keeps the script alive and is reset for qova.
      "trap : INT\n" +
      std::string(options.OutlivesTerminal ? "trap '' HUP\n" : "") + "modes=$(stty -g)\n" +
      options.Environment + " " + options.Program + " " + options.Arguments +
      "\n"
      "status=$?\n"
      "trap - INT\n";
  if (options.ReportModes) {
    script +=
        "if [ \"$(stty -g)\" = \"$modes\" ]; then kept=kept; else kept=changed; fi\n"
        "printf 'exit=%d modes %s\\n' \"$status\" \"$kept\"\n";
  }
  // tr puts each stty word on its own line, so that grep -x takes icanon or -echo but not echoe;
  // \033[K clears what the program left on the rest of the row.
  if (options.ShellAfterwards) {
    script +=
        "printf 'exit=%d\\033[K\\n' \"$status\"\n"
        "printf 'terminal: %s\\033[K\\n' \"$(stty -a | tr ' ;' '\\n\\n' | grep -E -x -- "
        "'-?(icanon|echo)'"
        " | tr '\\n' ' ')\"\n"
        "PS1='sh$ ' sh -i\n";
  }
  if (options.OutlivesTerminal)
    script += "echo \"$status\" > " + ShellQuoted((root_ / "status.txt").string()) + "\n";
  script += "exit \"$status\"\n";
  // The counter gives each call its own file, launch-1.sh first, so a later call does not
  // overwrite an earlier script.
  fs::path name = "launch-" + std::to_string(++launchers_) + ".sh";
  WriteFile(name, script);
  fs::permissions(root_ / name, fs::perms::owner_exec, fs::perm_options::add);
  return ShellQuoted((root_ / name).string()) + (options.OutlivesTerminal ? "; true" : "");
}

// The explicit length keeps the zero bytes; without it the string would end after the fifth byte.
std::string EmptyPak() { return std::string("PACK\x0c\0\0\0\0\0\0\0", 12); }

// A single quote cannot stand inside single quotes, so each one closes the text, adds an escaped
// quote and opens it again: it's becomes 'it'\''s'. Empty text gives '', still one word.
std::string ShellQuoted(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}
