// The command-line options.
#include "app/command_line.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "app/run_patch.h"
#include "catalogue/patch_install.h"
#include "catalogue/patch_list.h"
#include "platform/archive/archive_reader.h"
#include "platform/console/code_page_437.h"
#include "platform/console/console.h"
#include "platform/console/monotonic_clock.h"
#include "platform/console/terminfo.h"
#include "platform/dos/command_interpreter.h"
#include "platform/files/descriptor_write.h"
#include "platform/process/ending_signals.h"
#include "platform/process/program_end.h"
#include "screens/install_check.h"

namespace {

constexpr char kUsage[] =
    "Usage: qova [/o]\n"
    "       qova --list [/o]\n"
    "       qova --install ARCHIVE [--update] [--as NAME] [--describe TEXT]\n"
    "                              [--max-size BYTES]\n"
    "       qova [/o] --run NAME [PARAMETER ...]\n"
    "       qova --help | --version\n"
    "Run it in the game directory. Without an option it shows the patches on its\n"
    "full screen; /o starts it with the QuakeC source check off.\n"
    "\n"
    "  --list             every sub-directory, one line each, tab-separated: its\n"
    "                     slot on the main screen (1-8, - beyond), name, kind and\n"
    "                     description\n"
    "  --install ARCHIVE  unpack a mod archive (zip, 7z, rar, tar, ...) into a new\n"
    "                     patch directory\n"
    "  --as NAME          the new patch directory's name (at most 8 characters);\n"
    "                     without it a name is made of the archive's (its final\n"
    "                     line says which)\n"
    "  --update           put a new version over the installed patch of that name,\n"
    "                     keeping the player's files (saves, config.cfg, demos,\n"
    "                     changed files)\n"
    "  --describe TEXT    the patch's description (QUAKE_C.INF), as Info writes it\n"
    "  --max-size BYTES   stop when the archive unpacks to more (default 4G; K, M,\n"
    "                     G, T allowed: 1K is 1024)\n"
    "  --run NAME         start the patch NAME (any case, any line) as Enter does,\n"
    "                     a source patch compiled first; each PARAMETER follows\n"
    "                     the saved parameters as one more argument of the game\n"
    "  -h, --help, /?     this text\n"
    "  --version          the version and the licence\n"
    "\n"
    "Exit status: 0 done, 1 refused or failed (nothing changed), 2 a usage error;\n"
    "--run: the game's own (128 + n when signal n ended it), 1 when it could not\n"
    "run. QOVA_GAME and QOVA_COMPILER name an engine and a QuakeC compiler to run\n"
    "in place of QUAKE.EXE and QCCDOS.EXE (a path, or a name along PATH or in\n"
    "/usr/games).\n";
// A threshold, not a limit: the size is tested after a whole row is appended, so a piece can
// exceed it by part of a row.
constexpr std::size_t kListingPiece = std::size_t{64} * 1024;
constexpr char kHint[] = "Try 'qova --help' for more information.\n";
// QOVA_VERSION is joined to its neighbours as adjacent literals, so it must be defined as a quoted
// string.
constexpr char kVersion[] =
    "qova " QOVA_VERSION
    "\n"
    "Licence: MIT (see the copyright file of the package); there is NO WARRANTY.\n";

// The console's host while no terminal is taken: the procedures the options share with the
// full screen draw into the screen model only, which nobody sees.
void Nothing() {}
void NoPause(int) {}
std::optional<KeyPress> NoKey() { return std::nullopt; }
const ConsoleHost kUnseenConsole{Nothing, NoKey, NoPause, Nothing, Nothing, Nothing};

void AppendEscaped(std::string& escaped, unsigned char byte) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  escaped.append("\\x").push_back(kHex[byte >> 4]);
  escaped.push_back(kHex[byte & 15]);
}

// The length of the well-formed UTF-8 character at the start of text, and the character; 0
// when the bytes there are no such character.
std::size_t Utf8CharacterAt(std::string_view text, char32_t& character) {
  Utf8Reader reader;
  for (std::size_t i = 0; i < text.size() && i < 4; ++i) {
    if (ReadUtf8Byte(reader, static_cast<std::uint8_t>(text[i]), character)) return i + 1;
    if (reader.Malformed) return 0;
  }
  return 0;
}

// Text from outside (names from the disk or an archive, descriptions, arguments) with every
// control byte written as \xHH, so that nothing it holds moves the cursor, rings or drives
// the terminal, or splits the listing's tab-separated columns: C0 (tab and line ends among
// them), DEL, the C1 controls as UTF-8 writes them (U+0080 to U+009F) and as single bytes
// (0x80 to 0x9F outside a UTF-8 character, which a terminal of 8-bit characters obeys), and
// the backslash itself, so that every \xHH reads one way. Other UTF-8 characters stay whole.
std::string Escaped(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    auto byte = static_cast<unsigned char>(text[i]);
    char32_t character = 0;
    std::size_t length = byte < 0x80 ? 1 : Utf8CharacterAt(text.substr(i), character);
    if (length > 1 && character >= 0xA0) {
      escaped.append(text.substr(i, length));
    } else if (length > 1) {
      for (std::size_t k = 0; k < length; ++k)
        AppendEscaped(escaped, static_cast<unsigned char>(text[i + k]));
    } else {
      length = 1;
      if (byte < 0x20 || byte == 0x7f || (byte >= 0x80 && byte <= 0x9f) || byte == '\\')
        AppendEscaped(escaped, byte);
      else
        escaped.push_back(text[i]);
    }
    i += length;
  }
  return escaped;
}

void Complain(std::string_view line) {
  // A stderr nobody reads any more leaves nothing else to tell.
  (void)WriteAll(STDERR_FILENO, std::string("qova: ").append(line).append("\n"));
}

// The multiple a byte count's last letter gives: K, M, G, T (any case); 1 for none.
int UnitShift(std::string_view& text) {
  static constexpr std::string_view kUnits = "kmgt";
  std::size_t unit =
      text.empty() ? std::string_view::npos : kUnits.find(static_cast<char>(text.back() | 0x20));
  if (unit == std::string_view::npos) return 0;
  text.remove_suffix(1);
  return 10 * static_cast<int>(unit + 1);
}

// "1234", "64K", "16M", "4G", "1T": bytes; false for anything else, 0 and any count that does
// not fit 64 bits included.
bool ReadByteCount(std::string_view text, std::uint64_t& bytes) {
  int shift = UnitShift(text);
  if (text.empty()) return false;
  bytes = 0;
  for (char c : text) {
    auto digit = static_cast<std::uint64_t>(c - '0');
    if (c < '0' || c > '9' || bytes > (UINT64_MAX - digit) / 10) return false;
    bytes = bytes * 10 + digit;
  }
  if (bytes > (UINT64_MAX >> shift)) return false;
  bytes <<= shift;
  return bytes > 0;
}

// The size test comes first so that both indexes exist. StartsWithOverride in
// app/program_entry.cpp applies the same test to the full-screen run; the two must agree on what
// counts as the switch.
bool IsOverride(std::string_view argument) {
  return argument.size() == 2 && argument[0] == '/' && (argument[1] | 0x20) == 'o';
}

// Starts from a fresh request, so options read before the problem are dropped.
CommandLineRequest UsageError(std::string problem) {
  CommandLineRequest request;
  request.Action = CommandLineAction::UsageError;
  request.Problem = std::move(problem);
  return request;
}

// The arguments as read so far.
struct ParsedArguments {
  CommandLineRequest Request;
  bool Help = false, Version = false, List = false, Install = false;
  std::string_view InstallOption;  // the first option given that goes with --install only
  std::string_view Operand;        // the first argument that is no option, "" when none
  unsigned Given = 0;              // the options given, one bit per row of kOptions
  std::string Problem;             // what a value's own check found wrong, when it says more
};

// One option: its names, whether it takes a value (after "=" or as the next argument), what
// it sets, and the usage error for a missing or unusable value (an empty value is refused by
// the rows that cannot use one). Each may be given once, but for the ones that only ask for
// a text (help, version).
struct OptionRule {
  std::string_view Name, Alias;
  bool TakesValue = false;
  bool Repeatable = false;
  bool InstallOnly = false;  // goes with --install
  std::string_view Needs;
  bool (*Take)(ParsedArguments& parsed, std::string_view value);
};

constexpr OptionRule kOptions[] = {
    {"--help", "-h", false, true, false, "",
     [](ParsedArguments& p, std::string_view) { return p.Help = true; }},
    {"--version", "", false, true, false, "",
     [](ParsedArguments& p, std::string_view) { return p.Version = true; }},
    {"--list", "", false, false, false, "",
     [](ParsedArguments& p, std::string_view) { return p.List = true; }},
    {"--install", "", true, false, false, "--install needs the archive's name",
     [](ParsedArguments& p, std::string_view v) {
       p.Request.Archive = v;
       return p.Install = !v.empty();
     }},
    {"--as", "", true, false, true, "--as needs the patch's name",
     [](ParsedArguments& p, std::string_view v) {
       p.Request.AsName = v;
       return !v.empty();
     }},
    {"--update", "", false, false, true, "",
     [](ParsedArguments& p, std::string_view) { return p.Request.Update = true; }},
    // An empty text too: it writes an empty description. Checked as Info takes one, before
    // anything is written.
    {"--describe", "", true, false, true, "--describe needs the patch's description",
     [](ParsedArguments& p, std::string_view v) {
       std::string problem = DescriptionForInfo(std::string(v), p.Request.Description);
       if (!problem.empty()) p.Problem = "the --describe text " + problem;
       return p.Request.Describe = problem.empty();
     }},
    {"--max-size", "", true, false, true,
     "--max-size needs a number of bytes that fits 64 bits (K, M, G, T allowed)",
     [](ParsedArguments& p, std::string_view v) { return ReadByteCount(v, p.Request.MaxBytes); }},
};

const OptionRule* FindOption(std::string_view name) {
  for (const OptionRule& rule : kOptions)
    if (name == rule.Name || (!rule.Alias.empty() && name == rule.Alias)) return &rule;
  return nullptr;
}

// Reads the option at argv[i] (and its value, which may be the next argument); the usage
// error, or "" when it is taken.
std::string TakeOption(ParsedArguments& parsed, int argc, const char* const* argv, int& i) {
  std::string_view argument = argv[i];
  std::size_t equals = argument.starts_with("--") ? argument.find('=') : std::string_view::npos;
  bool inlineValue = equals != std::string_view::npos;
  const OptionRule* rule = FindOption(argument.substr(0, equals));
  if (rule == nullptr || (inlineValue && !rule->TakesValue))
    return "unknown option '" + std::string(argument) + "'";
  auto bit = 1U << (rule - kOptions);
  if ((parsed.Given & bit) != 0 && !rule->Repeatable)
    return std::string(rule->Name) + " is given twice";
  parsed.Given |= bit;
  if (rule->InstallOnly && parsed.InstallOption.empty()) parsed.InstallOption = rule->Name;
  std::string_view value;
  if (inlineValue)
    value = argument.substr(equals + 1);
  else if (rule->TakesValue && i + 1 < argc)
    value = argv[++i];
  else if (rule->TakesValue)
    return std::string(rule->Needs);
  if (rule->Take(parsed, value)) return {};
  return parsed.Problem.empty() ? std::string(rule->Needs) : parsed.Problem;
}

// The request the arguments make, once each has been read.
CommandLineRequest Decide(ParsedArguments& parsed) {
  CommandLineRequest& request = parsed.Request;
  if (request.Action == CommandLineAction::Run) {
    bool others = parsed.Help || parsed.Version || parsed.List || parsed.Install ||
                  !parsed.InstallOption.empty() || !parsed.Operand.empty();
    return others ? UsageError("--run goes alone (its parameters come after the name)") : request;
  }
  if (parsed.Help) {
    request.Action = CommandLineAction::Help;
  } else if (parsed.Version) {
    request.Action = CommandLineAction::Version;
  } else if (parsed.List && parsed.Install) {
    return UsageError("--list and --install go one at a time");
  } else if (!parsed.InstallOption.empty() && !parsed.Install) {
    return UsageError(std::string(parsed.InstallOption) + " goes with --install");
  } else if ((parsed.List || parsed.Install) && !parsed.Operand.empty()) {
    return UsageError("extra operand '" + std::string(parsed.Operand) + "'");
  } else if (parsed.List || parsed.Install) {
    request.Action = parsed.List ? CommandLineAction::List : CommandLineAction::Install;
  }
  return request;
}

// --run NAME at argument at, and every argument after the name: the game's parameters,
// whatever they look like. False without a name.
bool TakeRun(int argc, const char* const* argv, int at, CommandLineRequest& request) {
  if (at + 1 >= argc || argv[at + 1][0] == '\0') return false;
  request.RunName = argv[at + 1];
  request.RunParameters.assign(argv + at + 2, argv + argc);
  request.Action = CommandLineAction::Run;
  return true;
}

// The listing's kind column: the kind, and the missing file of incomplete sources.
std::string KindColumn(const PatchJudgement& judgement) {
  std::string kind(PatchKindWord(judgement.Kind));
  if (!judgement.MissingFile.empty()) kind.append(":").append(judgement.MissingFile);
  return kind;
}

// A description as the screen shows it (code page 437), in UTF-8, its control bytes escaped.
std::string DescriptionColumn(const TypedText& description) {
  std::string text;
  for (char c : description.View()) {
    if (static_cast<unsigned char>(c) < 0x80)
      text += c;
    else
      text += Cp437ToUtf8(static_cast<std::uint8_t>(c));
  }
  return Escaped(text);
}

// The game directory checked as the main screen checks it; false with its line on stderr.
// The line then names the file that was not found.
bool GameDirectoryReady() {
  std::string_view missing = MissingGameFile();
  if (missing.empty()) return true;
  std::string_view line = kGameNotFound;
  line.remove_prefix(std::min(line.find_first_not_of(' '), line.size()));
  // A program QOVA_GAME names that is not found gets a line of its own, which says more.
  if (std::string player = MissingPlayerGame(); !player.empty()) {
    Complain(line);
    Complain(Escaped(player));
  } else {
    Complain(std::string(line) + " (" + std::string(missing) + " is missing)");
  }
  return false;
}

// --run: the patch the name stands for, refused with its kind when the main screen would not
// show it as a patch.
int RunNamedPatch(const CommandLineRequest& request) {
  if (!GameDirectoryReady()) return 1;
  bool readable = true;
  std::optional<ListedDirectory> patch =
      FindPatchToRun(request.RunName, !request.Override, readable);
  std::string cannot = "cannot run " + Escaped(request.RunName) + ": ";
  if (!readable) {
    Complain("the game directory cannot be read");
    return 1;
  }
  if (!patch) {
    Complain(cannot + "no such sub-directory in the game directory");
    return 1;
  }
  if (!ShownAsPatch(patch->Judgement.Kind)) {
    Complain(cannot + "not a patch (" + KindColumn(patch->Judgement) + ")");
    return 1;
  }
  return RunListedPatch(*patch, request.RunParameters, request.Override);
}

int ListPatches(const CommandLineRequest& request) {
  if (!GameDirectoryReady()) return 1;
  bool written = true;
  std::string pending;  // written out in large pieces: a listing may have many thousand lines
  bool listed = VisitListedDirectories(!request.Override, [&](const ListedDirectory& entry) {
    pending.append(entry.Slot != 0 ? std::to_string(entry.Slot) : "-");
    pending.append("\t")
        .append(Escaped(entry.Name))
        .append("\t")
        .append(KindColumn(entry.Judgement));
    pending.append("\t").append(DescriptionColumn(entry.Description)).append("\n");
    if (!entry.DescriptionProblem.empty())
      Complain(Escaped("the description " + entry.DescriptionProblem + "; listed as empty"));
    if (pending.size() >= kListingPiece) {
      written = written && WriteAll(STDOUT_FILENO, pending);
      pending.clear();
    }
  });
  written = written && WriteAll(STDOUT_FILENO, pending);
  if (!listed) {
    Complain("the game directory cannot be read");
    return 1;
  }
  return written ? 0 : 1;
}

// ---- The install's signals and progress ----------------------------------------------------

volatile sig_atomic_t Interrupted = 0;

void OnInterrupt(int) { Interrupted = 1; }

// An interrupt takes precedence over an ending signal noted elsewhere; 0 means that neither has
// been seen.
int StopSignal() { return Interrupted != 0 ? SIGINT : EndingSignalNoted(); }

constexpr std::size_t kBarColumns = 79;

// The columns a line of UTF-8 text takes (one per character).
std::size_t Columns(std::string_view text) {
  std::size_t columns = 0;
  for (char c : text) columns += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return columns;
}

// The end of an escaped text that fits the room, cut at a character's start.
std::string_view Tail(std::string_view text, std::size_t room) {
  while (Columns(text) > room) {
    text.remove_prefix(1);
    while (!text.empty() && (static_cast<unsigned char>(text[0]) & 0xC0) == 0x80)
      text.remove_prefix(1);
  }
  return text;
}

// A one-line progress bar on stderr while a terminal shows it, once the install has taken half
// a second, redrawn at most ten times a second. A longer line drawn before is cleared by the
// terminal's own clear-to-end-of-line (terminfo's el), or by spaces when it has none.
struct ProgressBar {
  bool Terminal = false;
  long long Start = 0;
  long long LastDrawn = 0;
  bool Drawn = false;
  std::string ClearToEnd;  // el, or "" when the terminal has none

  void Show(const InstallProgress& progress) {
    long long now = NowMs();
    if (!Terminal || now - Start < 500 || now - LastDrawn < 100) return;
    LastDrawn = now;
    Drawn = true;
    constexpr int kWidth = 24;
    std::uint64_t total = progress.Total > progress.Done ? progress.Total : progress.Done;
    int filled = total == 0 ? kWidth : static_cast<int>(progress.Done * kWidth / total);
    char head[96];
    std::snprintf(head, sizeof head, "[%-*.*s] %llu of %llu MB ", kWidth, filled,
                  "########################", static_cast<unsigned long long>(progress.Done >> 20),
                  static_cast<unsigned long long>(total >> 20));
    std::string line(head);
    std::string shownEntry = Escaped(progress.Entry);
    line.append(Tail(shownEntry, kBarColumns - std::min(line.size(), kBarColumns)));
    if (ClearToEnd.empty())
      line.append(kBarColumns - Columns(line), ' ');
    else
      line.append(ClearToEnd);
    // A bar that cannot be drawn is no reason to stop the install.
    (void)WriteAll(STDERR_FILENO, "\r" + line);
  }

  void Clear() const {
    if (!Drawn) return;
    std::string blank = ClearToEnd.empty() ? std::string(kBarColumns, ' ') + "\r" : ClearToEnd;
    (void)WriteAll(STDERR_FILENO, "\r" + blank);  // as for a bar drawn
  }
};

int Install(const CommandLineRequest& request) {
  if (std::string why; !LoadArchiveLibrary(why)) {
    Complain("--install needs libarchive (Debian package libarchive13): " + why);
    return 1;
  }
  if (!GameDirectoryReady()) return 1;
  // The archive's times are converted with the C library's local time zone; without TZ it
  // looks at /etc/localtime again for every entry. Named once, the zone is read once (the same
  // zone: the system's own file). Should it not be set, the zone is looked up per entry.
  if (getenv("TZ") == nullptr) setenv("TZ", ":/etc/localtime", 0);
  InstallRequest install;
  install.Archive = request.Archive;
  install.AsName = request.AsName;
  install.MaxBytes = request.MaxBytes != 0 ? request.MaxBytes : kDefaultMaxInstallBytes;
  install.Update = request.Update;
  if (request.Describe) install.Description = request.Description;
  CatchEndingSignals(nullptr);
  struct sigaction interrupt {};
  interrupt.sa_handler = OnInterrupt;
  sigemptyset(&interrupt.sa_mask);
  sigaction(SIGINT, &interrupt, nullptr);
  ProgressBar bar;
  bar.Terminal = isatty(STDERR_FILENO) == 1;
  if (bar.Terminal && LoadTerminfo(STDERR_FILENO)) bar.ClearToEnd = TerminfoString("el");
  bar.Start = NowMs();
  InstallOutcome outcome = InstallPatch(
      install, [&bar](const InstallProgress& progress) { bar.Show(progress); }, StopSignal);
  bar.Clear();
  // The line names the archive, its entries and the patch: outside text.
  if (outcome.ExitCode == 0) {
    // The patch stands installed whether or not anyone reads the line.
    (void)WriteAll(STDOUT_FILENO, Escaped(outcome.Message) + "\n");
  } else {
    Complain(Escaped(outcome.Message));
  }
  return outcome.ExitCode;
}

}  // namespace

CommandLineRequest ParseCommandLine(int argc, const char* const* argv) {
  ParsedArguments parsed;
  for (int i = 1; i < argc; ++i) {
    std::string_view argument = argv[i];
    if (IsOverride(argument)) {
      parsed.Request.Override = true;
    } else if (argument == "/?") {
      parsed.Help = true;
    } else if (argument == "--run") {
      if (!TakeRun(argc, argv, i, parsed.Request))
        return UsageError("--run needs the patch's name");
      break;
    } else if (argument.empty() || argument[0] != '-') {
      if (parsed.Operand.empty()) parsed.Operand = argument;
    } else if (std::string problem = TakeOption(parsed, argc, argv, i); !problem.empty()) {
      return UsageError(std::move(problem));
    }
  }
  return Decide(parsed);
}

int RunCommandLine(const CommandLineRequest& request) {
  switch (request.Action) {
    case CommandLineAction::Help: return WriteAll(STDOUT_FILENO, kUsage) ? 0 : 1;
    case CommandLineAction::Version: return WriteAll(STDOUT_FILENO, kVersion) ? 0 : 1;
    case CommandLineAction::UsageError:
      Complain(Escaped(request.Problem));
      (void)WriteAll(STDERR_FILENO, kHint);  // as for Complain
      return 2;
    default: break;
  }
  StartConsole(kUnseenConsole);
  SetGameDirectory(nullptr);  // the game directory is the current one
  try {
    if (request.Action == CommandLineAction::Run) return RunNamedPatch(request);
    return request.Action == CommandLineAction::List ? ListPatches(request) : Install(request);
  } catch (const ProgramEnd& end) {
    // A check shared with the full screen stopped (an unreadable file): its report went to the
    // unseen screen, so the file and the reason are told here.
    std::string file =
        end.File.Empty() ? std::string("a file of the game directory") : Escaped(end.File.View());
    std::string why = end.HostError != 0 ? std::strerror(end.HostError) : "it could not be read";
    Complain("stopped: " + file + ": " + why);
    return end.ExitCode != 0 ? end.ExitCode : 1;
  }
}
