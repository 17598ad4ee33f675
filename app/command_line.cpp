// The command-line options.
#include "app/command_line.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "catalogue/patch_install.h"
#include "catalogue/patch_list.h"
#include "platform/archive_reader.h"
#include "platform/code_page_437.h"
#include "platform/command_interpreter.h"
#include "platform/console.h"
#include "platform/ending_signals.h"
#include "platform/monotonic_clock.h"
#include "platform/program_end.h"
#include "screens/install_check.h"

namespace {

constexpr char kUsage[] =
    "Usage: qova [/o]\n"
    "       qova --list [/o]\n"
    "       qova --install ARCHIVE [--update] [--as NAME] [--describe TEXT]\n"
    "                              [--max-size BYTES]\n"
    "       qova --help | --version\n"
    "Run it in the game directory. Without an option it shows the patches on its full screen;\n"
    "/o starts it with the QuakeC source check off.\n"
    "\n"
    "  --list             every sub-directory, one line each, tab-separated: its slot on the\n"
    "                     main screen (1-8, - beyond), name, kind and description\n"
    "  --install ARCHIVE  unpack a mod archive (zip, 7z, rar, tar, ...) into a new patch\n"
    "                     directory\n"
    "  --as NAME          the new patch directory's name (at most 8 characters); without it\n"
    "                     a name is made of the archive's (its final line says which)\n"
    "  --update           put a new version over the installed patch of that name, keeping\n"
    "                     the player's files (saves, config.cfg, demos, changed files)\n"
    "  --describe TEXT    the patch's description (QUAKE_C.INF), as Info writes it\n"
    "  --max-size BYTES   stop when the archive unpacks to more (default 4G; K, M, G allowed)\n"
    "  -h, --help, /?     this text\n"
    "  --version          the version and the licence\n"
    "\n"
    "Exit status: 0 done, 1 refused or failed (nothing changed), 2 a usage error.\n";
constexpr std::size_t kListingPiece = std::size_t{64} * 1024;
constexpr char kHint[] = "Try 'qova --help' for more information.\n";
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

// Every byte written to a descriptor: false when the reader went away or the disk is full.
bool WriteOut(int descriptor, std::string_view text) {
  while (!text.empty()) {
    ssize_t written = write(descriptor, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// Text from outside (names from the disk or an archive, descriptions, arguments) with every
// control byte written as \xHH, so that nothing it holds moves the cursor, rings or drives
// the terminal, or splits the listing's tab-separated columns: C0 (tab and line ends among
// them), DEL, and the C1 controls as UTF-8 writes them.
std::string Escaped(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  escaped.reserve(text.size());
  auto escape = [&escaped](unsigned char byte) {
    escaped.append("\\x").push_back(kHex[byte >> 4]);
    escaped.push_back(kHex[byte & 15]);
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7f) {
      escape(byte);
    } else if (byte == 0xc2 && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
      escape(byte);
      escape(static_cast<unsigned char>(text[++i]));
    } else {
      escaped.push_back(text[i]);
    }
  }
  return escaped;
}

void Complain(std::string_view line) {
  WriteOut(STDERR_FILENO, std::string("qova: ").append(line).append("\n"));
}

// "1234", "64K", "16M", "4G": bytes; false for anything else.
bool ReadByteCount(std::string_view text, std::uint64_t& bytes) {
  int shift = 0;
  if (!text.empty()) {
    switch (text.back() | 0x20) {
      case 'k': shift = 10; break;
      case 'm': shift = 20; break;
      case 'g': shift = 30; break;
      case 't': shift = 40; break;
      default: break;
    }
    if (shift != 0) text.remove_suffix(1);
  }
  if (text.empty() || text.size() > 15) return false;
  bytes = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    bytes = bytes * 10 + static_cast<std::uint64_t>(c - '0');
  }
  bytes <<= shift;
  return bytes > 0;
}

bool IsOverride(std::string_view argument) {
  return argument.size() == 2 && argument[0] == '/' && (argument[1] | 0x20) == 'o';
}

CommandLineRequest UsageError(std::string problem) {
  CommandLineRequest request;
  request.Action = CommandLineAction::UsageError;
  request.Problem = std::move(problem);
  return request;
}

// The value of an option: after "=" in the same argument, else the next argument.
bool TakeValue(int argc, const char* const* argv, int& i, std::string_view inline_value,
               bool hasInline, std::string& value) {
  if (hasInline) {
    value = inline_value;
    return !value.empty();
  }
  if (i + 1 >= argc) return false;
  value = argv[++i];
  return !value.empty();
}

// --describe TEXT (an empty text too): checked as Info takes a description, before anything
// is written. The usage error, or "".
std::string TakeDescription(int argc, const char* const* argv, int& i, std::string_view inlineValue,
                            bool hasInline, CommandLineRequest& request) {
  std::string text(inlineValue);
  if (!hasInline && i + 1 >= argc) return "--describe needs the patch's description";
  if (!hasInline) text = argv[++i];
  if (std::string problem = DescriptionForInfo(text, request.Description); !problem.empty())
    return "the --describe text " + problem;
  request.Describe = true;
  return {};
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
bool GameDirectoryReady() {
  if (GameInstalled()) return true;
  std::string_view line = kGameNotFound;
  line.remove_prefix(std::min(line.find_first_not_of(' '), line.size()));
  Complain(line);
  return false;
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
    if (pending.size() >= kListingPiece) {
      written = written && WriteOut(STDOUT_FILENO, pending);
      pending.clear();
    }
  });
  written = written && WriteOut(STDOUT_FILENO, pending);
  if (!listed) {
    Complain("the game directory cannot be read");
    return 1;
  }
  return written ? 0 : 1;
}

// ---- The install's signals and progress ----------------------------------------------------

volatile sig_atomic_t Interrupted = 0;

void OnInterrupt(int) { Interrupted = 1; }

int StopSignal() { return Interrupted != 0 ? SIGINT : EndingSignalNoted(); }

// A one-line progress bar on stderr while a terminal shows it, once the install has taken half
// a second, redrawn at most ten times a second.
struct ProgressBar {
  bool Terminal = false;
  long long Start = 0;
  long long LastDrawn = 0;
  bool Drawn = false;

  void Show(const InstallProgress& progress) {
    long long now = NowMs();
    if (!Terminal || now - Start < 500 || now - LastDrawn < 100) return;
    LastDrawn = now;
    Drawn = true;
    constexpr int kWidth = 24;
    std::uint64_t total = progress.Total > progress.Done ? progress.Total : progress.Done;
    int filled = total == 0 ? kWidth : static_cast<int>(progress.Done * kWidth / total);
    char head[96];
    std::snprintf(head, sizeof head, "\r[%-*.*s] %llu of %llu MB ", kWidth, filled,
                  "########################", static_cast<unsigned long long>(progress.Done >> 20),
                  static_cast<unsigned long long>(total >> 20));
    std::string line(head);
    std::string shownEntry = Escaped(progress.Entry);
    std::string_view entry = shownEntry;
    std::size_t room = line.size() < 79 ? 79 - line.size() : 0;
    if (entry.size() > room) entry = entry.substr(entry.size() - room);
    line.append(entry).append("\x1b[K");
    WriteOut(STDERR_FILENO, line);
  }

  void Clear() const {
    if (Drawn) WriteOut(STDERR_FILENO, "\r\x1b[K");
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
  bar.Start = NowMs();
  InstallOutcome outcome = InstallPatch(
      install, [&bar](const InstallProgress& progress) { bar.Show(progress); }, StopSignal);
  bar.Clear();
  // The line names the archive, its entries and the patch: outside text.
  if (outcome.ExitCode == 0) {
    WriteOut(STDOUT_FILENO, Escaped(outcome.Message) + "\n");
  } else {
    Complain(Escaped(outcome.Message));
  }
  return outcome.ExitCode;
}

}  // namespace

CommandLineRequest ParseCommandLine(int argc, const char* const* argv) {
  CommandLineRequest request;
  bool help = false, version = false, list = false, install = false;
  bool installOptions = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view argument = argv[i];
    if (IsOverride(argument)) {
      request.Override = true;
      continue;
    }
    if (argument == "/?") {
      help = true;
      continue;
    }
    if (argument.empty() || argument[0] != '-') continue;
    std::size_t equals = argument.find('=');
    bool hasInline = argument.starts_with("--") && equals != std::string_view::npos;
    std::string_view option = hasInline ? argument.substr(0, equals) : argument;
    std::string_view inlineValue = hasInline ? argument.substr(equals + 1) : std::string_view();
    if (!hasInline && (option == "-h" || option == "--help")) {
      help = true;
    } else if (!hasInline && option == "--version") {
      version = true;
    } else if (!hasInline && option == "--list") {
      list = true;
    } else if (option == "--install") {
      if (install) return UsageError("--install is given twice");
      if (!TakeValue(argc, argv, i, inlineValue, hasInline, request.Archive))
        return UsageError("--install needs the archive's name");
      install = true;
    } else if (option == "--as") {
      if (!TakeValue(argc, argv, i, inlineValue, hasInline, request.AsName))
        return UsageError("--as needs the patch's name");
      installOptions = true;
    } else if (!hasInline && option == "--update") {
      request.Update = true;
      installOptions = true;
    } else if (option == "--describe") {
      std::string problem = TakeDescription(argc, argv, i, inlineValue, hasInline, request);
      if (!problem.empty()) return UsageError(problem);
      installOptions = true;
    } else if (option == "--max-size") {
      std::string value;
      if (!TakeValue(argc, argv, i, inlineValue, hasInline, value) ||
          !ReadByteCount(value, request.MaxBytes))
        return UsageError("--max-size needs a number of bytes (K, M, G allowed)");
      installOptions = true;
    } else {
      return UsageError("unknown option '" + std::string(argument) + "'");
    }
  }
  if (help)
    request.Action = CommandLineAction::Help;
  else if (version)
    request.Action = CommandLineAction::Version;
  else if (list && install)
    return UsageError("--list and --install go one at a time");
  else if (installOptions && !install)
    return UsageError("--as and --max-size go with --install, as do --update and --describe");
  else if (list)
    request.Action = CommandLineAction::List;
  else if (install)
    request.Action = CommandLineAction::Install;
  return request;
}

int RunCommandLine(const CommandLineRequest& request) {
  switch (request.Action) {
    case CommandLineAction::Help: return WriteOut(STDOUT_FILENO, kUsage) ? 0 : 1;
    case CommandLineAction::Version: return WriteOut(STDOUT_FILENO, kVersion) ? 0 : 1;
    case CommandLineAction::UsageError:
      Complain(Escaped(request.Problem));
      WriteOut(STDERR_FILENO, kHint);
      return 2;
    default: break;
  }
  StartConsole(kUnseenConsole);
  SetGameDirectory(nullptr);  // the game directory is the current one
  try {
    return request.Action == CommandLineAction::List ? ListPatches(request) : Install(request);
  } catch (const ProgramEnd& end) {
    // A check shared with the full screen stopped (an unreadable file): its report went to the
    // unseen screen.
    Complain("stopped: a file of the game directory could not be read");
    return end.ExitCode != 0 ? end.ExitCode : 1;
  }
}
