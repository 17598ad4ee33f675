// The built-in DOS commands and the output they write to.
#include "platform/dos/dos_commands.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/console/console.h"
#include "platform/dos/dos_path.h"
#include "platform/files/beneath.h"
#include "platform/files/disk_operations.h"

// ---- The output ------------------------------------------------------------------------

namespace {

constexpr std::size_t kOutputBufferLimit = 1 << 16;

}  // namespace

CommandOutput::~CommandOutput() {
  Flush();
  if (descriptor_ >= 0) close(descriptor_);
}

bool CommandOutput::Open(const ParsedCommand& command, int into) {
  target_ = command.Output;
  if (target_ == OutputTarget::Screen) return true;
  if (target_ == OutputTarget::Nul) {
    descriptor_ = open("/dev/null", O_WRONLY | O_CLOEXEC);
    return true;
  }
  TextSpan whole{0, command.OutputFile.Length()};
  PathArgument name = ReadPathArgument(command.OutputFile, whole);
  HostPath file = ResolveDosPath(name.Path);
  bool append = target_ == OutputTarget::AppendFile;
  // Never through a link, never into a device or a pipe (which could also block the open),
  // never into a file that has a second name elsewhere: only a plain file is written, and it
  // is emptied only once that is known.
  int mode = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (append ? O_APPEND : 0);
  if (into >= 0) {
    descriptor_ = fcntl(into, F_DUPFD_CLOEXEC, 0);
  } else if (!name.Refused && !name.Pattern && file.ParentFound) {
    OwnChange change = BeginOwnChange(file.Parent);
    descriptor_ = OpenBeneath(file.Path, mode, 0666).Release();
    if (descriptor_ >= 0 && !file.Found) EndOwnChange(change, file.LastName, true, DT_REG);
  }
  struct stat info {};
  // A file handed in is the caller's own, named or not.
  bool plain = descriptor_ >= 0 && fstat(descriptor_, &info) == 0 && S_ISREG(info.st_mode) &&
               (info.st_nlink == 1 || into >= 0);
  if (plain && (append || ftruncate(descriptor_, 0) == 0) &&
      fcntl(descriptor_, F_SETFL, append ? O_APPEND : 0) == 0)
    return true;
  if (descriptor_ >= 0) close(descriptor_);
  descriptor_ = -1;
  target_ = OutputTarget::Screen;
  reported_ = true;
  WriteLine(kFileCreationError);
  return false;
}

void CommandOutput::Line(std::string_view text) {
  if (target_ == OutputTarget::Screen) {
    WriteLine(text);
  } else if (target_ != OutputTarget::Nul) {
    pending_.append(text).append("\r\n");
    if (pending_.size() >= kOutputBufferLimit) Flush();
  }
}

void CommandOutput::Message(std::string_view text) {
  reported_ = true;
  if (target_ != OutputTarget::Nul) WriteLine(text);
}

void CommandOutput::ProgramText(std::string_view bytes) {
  if (target_ == OutputTarget::Screen) {
    WriteText(bytes);
  } else if (target_ != OutputTarget::Nul) {
    pending_.append(bytes);
    Flush();
  }
}

int CommandOutput::ProgramOutput() {
  Flush();
  return descriptor_;
}

void CommandOutput::Flush() {
  std::string_view rest = pending_;
  while (!rest.empty() && descriptor_ >= 0) {
    ssize_t written = write(descriptor_, rest.data(), rest.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) break;  // a full disk: the rest of the listing is lost, as under DOS
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
  pending_.clear();
}

// ---- Helpers shared by the commands ------------------------------------------------------

namespace {

// An entry an operand names.
struct Match {
  std::string Path;  // host path
  std::string Name;  // its name as on disk
};

// The entries an operand names, or why none could be looked at.
struct Matches {
  std::vector<Match> Found;
  bool Unreadable = false;  // the directory a wildcard looks in cannot be read

  // What a command says for an operand that names nothing.
  std::string_view Missing() const { return Unreadable ? kAccessDenied : kFileNotFound; }
};

enum class Entries { Any, Files };

PathArgument OperandPath(const ParsedCommand& command, std::size_t index) {
  return ReadPathArgument(command.Body, command.Operands[index]);
}

std::string SwitchText(const ParsedCommand& command, std::size_t index) {
  std::string text(SpanText(command.Body, command.Switches[index]));
  for (char& c : text) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return text;
}

bool HasSwitch(const ParsedCommand& command, std::string_view name) {
  for (std::size_t i = 0; i < command.SwitchCount; ++i)
    if (SwitchText(command, i) == name) return true;
  return false;
}

// A DOS path cut into the directory part and the last component ("\" alone is the root).
std::pair<std::string, std::string> SplitLastComponent(const std::string& path) {
  std::size_t separator = path.find_last_of("\\/");
  if (separator == std::string::npos) return {"", path};
  return {separator == 0 ? path.substr(0, 1) : path.substr(0, separator),
          path.substr(separator + 1)};
}

bool IsDotName(std::string_view name) { return name == "." || name == ".."; }

// The entries an operand names: the one it spells, or those its wildcard matches, in listing
// order; with Entries::Files directories are left out.
Matches MatchingEntries(const PathArgument& argument, Entries kind) {
  Matches matches;
  if (argument.Refused || argument.Path.empty()) return matches;
  if (!argument.Pattern) {
    HostPath path = ResolveDosPath(argument.Path);
    if (path.Found && (kind == Entries::Any || !IsDirectory(path.Path)))
      matches.Found.push_back({path.Path, path.LastName});
    return matches;
  }
  auto [directoryPart, pattern] = SplitLastComponent(argument.Path);
  HostPath directory = ResolveDosPath(directoryPart);
  if (!directoryPart.empty() && !directory.Found) return matches;
  std::vector<DirectoryEntry> entries;
  matches.Unreadable = !ListEntries(directory.Path, entries);
  for (const DirectoryEntry& entry : entries) {
    if (!MatchesWildcard(pattern, entry.Name)) continue;
    if (kind == Entries::Files && IsDirectoryEntry(directory.Path, entry)) continue;
    matches.Found.push_back({JoinHostPath(directory.Path, entry.Name), entry.Name});
  }
  return matches;
}

// Where an entry of that name goes inside a directory: the entry already there spelled
// otherwise, else the name itself.
std::string PlaceIn(const std::string& directory, const std::string& name) {
  std::optional<std::string> existing = FindEntry(directory, name);
  return JoinHostPath(directory, existing ? *existing : name);
}

// Where a MOVE or COPY puts a source: into the destination when it is a directory, else the
// destination itself.
std::string TargetFor(const HostPath& destination, const Match& source) {
  return destination.Found && IsDirectory(destination.Path) ? PlaceIn(destination.Path, source.Name)
                                                            : destination.Path;
}

// A new name for RENAME: one component the file system takes, with no wildcard of the line.
std::optional<std::string> NewEntryName(const ParsedCommand& command, std::size_t operand) {
  TextSpan span = command.Operands[operand];
  std::string_view name = SpanText(command.Body, span);
  if (name.empty() || IsDotName(name) || name.find_first_of("\\/") != std::string_view::npos)
    return std::nullopt;
  if (std::any_of(name.begin(), name.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }))
    return std::nullopt;
  if (IsSyntax(command.Body, span) && name.find_first_of("*?") != std::string_view::npos)
    return std::nullopt;
  return std::string(name);
}

}  // namespace

std::string CurrentDirectoryName() {
  std::string reached = CurrentDirectoryBeneath();
  if (!reached.empty()) return reached;
  char current[PATH_MAX];
  return getcwd(current, sizeof current) != nullptr ? current : "";
}

std::string FollowNames(std::string directory, std::string_view path) {
  for (std::size_t start = 0; start <= path.size();) {
    std::size_t end = std::min(path.find('/', start), path.size());
    std::string_view name = path.substr(start, end - start);
    if (name == "..") {
      std::size_t slash = directory.find_last_of('/');
      directory.resize(slash == 0 || slash == std::string::npos ? 1 : slash);
    } else if (!name.empty() && name != ".") {
      directory = JoinHostPath(directory, name);
    }
    start = end + 1;
  }
  return directory;
}

namespace {

// Asks the question DELTREE asks without /Y.
bool ConfirmDeleteTree(std::string_view name) {
  WriteText("Delete directory \"");
  WriteText(name);
  WriteText("\" and all its subdirectories? [yn] ");
  std::uint8_t key = ReadKeyCode();
  WriteLine(std::string_view(reinterpret_cast<const char*>(&key), key >= 0x20 ? 1 : 0));
  return key == 'y' || key == 'Y';
}

}  // namespace

bool MeetsRules(const ParsedCommand& command, const CommandRules& rules, CommandOutput& output) {
  for (std::size_t i = 0; rules.SwitchesChecked && i < command.SwitchCount; ++i) {
    std::string text = SwitchText(command, i);
    if (std::find(rules.Switches.begin(), rules.Switches.end(), text) != rules.Switches.end() &&
        !text.empty())
      continue;
    output.Message(std::string(kInvalidSwitch) + text);
    return false;
  }
  if (command.OperandCount >= rules.LeastOperands && command.OperandCount <= rules.MostOperands)
    return true;
  output.Message(command.OperandCount < rules.LeastOperands ? kRequiredParameterMissing
                                                            : kInvalidParameterCount);
  return false;
}

bool ListableName(std::string_view name) {
  return std::none_of(name.begin(), name.end(),
                      [](char c) { return c == '\r' || c == '\n' || c == '\x1a'; });
}

// ---- The commands ------------------------------------------------------------------------

// DIR [path or pattern] [/A[D]] [/B]: the names, one per line, in case-insensitive order; /AD
// only directories (links to directories too). The listing is always bare.
int ListDirectory(const ParsedCommand& command, CommandOutput& output) {
  bool directoriesOnly = HasSwitch(command, "AD") || HasSwitch(command, "A:D");
  PathArgument where;
  if (command.OperandCount > 0) where = OperandPath(command, 0);
  std::string directory, pattern = "*";
  if (where.Pattern) {
    auto [directoryPart, lastPart] = SplitLastComponent(where.Path);
    directory = directoryPart;
    pattern = lastPart;
  } else {
    directory = where.Path;
  }
  HostPath place = ResolveDosPath(directory);
  bool listed = false;
  if (!where.Refused && (directory.empty() || (place.Found && IsDirectory(place.Path)))) {
    VisitListing(place.Path, [&](std::string_view name, unsigned char type) {
      if (!ListableName(name) || !MatchesWildcard(pattern, name)) return;
      if (directoriesOnly && !IsDirectoryEntry(place.Path, name, type)) return;
      output.Line(name);
      listed = true;
    });
  }
  // A bare listing of nothing is empty; the message belongs to the full format.
  if (!listed && !HasSwitch(command, "B")) output.Message(kFileNotFound);
  return -1;
}

// DEL name: removes the file or the files its wildcard matches; never a directory.
int DeleteFiles(const ParsedCommand& command, CommandOutput& output) {
  for (std::size_t i = 0; i < command.OperandCount; ++i) {
    Matches files = MatchingEntries(OperandPath(command, i), Entries::Files);
    if (files.Found.empty()) output.Message(files.Missing());
    for (const Match& file : files.Found) {
      auto [directory, name] = SplitLastComponent(file.Path);
      OwnChange change = BeginOwnChange(directory);
      if (!RemoveBeneath(file.Path, false, Links::Refuse)) {
        output.Message(kAccessDenied);
      } else {
        EndOwnChange(change, name, false, DT_REG);
      }
    }
  }
  return -1;
}

// MD name: creates the directory; its parent must exist and the name must be new.
int MakeDirectory(const ParsedCommand& command, CommandOutput& output) {
  PathArgument name = OperandPath(command, 0);
  HostPath target = ResolveDosPath(name.Path);
  bool valid = !name.Refused && !name.Pattern && target.ParentFound && !target.Found;
  if (!valid || !MakeDirectoryBeneath(target.Path, 0777)) output.Message(kUnableToCreateDirectory);
  return -1;
}

// MOVE source destination: moves a file or directory, or the files a wildcard matches, into
// the destination directory, or to the destination name. An existing file of the target's
// name is replaced; a directory never is.
int MoveFiles(const ParsedCommand& command, CommandOutput& output) {
  PathArgument source = OperandPath(command, 0), destinationName = OperandPath(command, 1);
  Matches matches = MatchingEntries(source, source.Pattern ? Entries::Files : Entries::Any);
  const std::vector<Match>& sources = matches.Found;
  HostPath destination = ResolveDosPath(destinationName.Path);
  if (sources.empty()) {
    output.Message(matches.Missing());
    return -1;
  }
  if (destinationName.Refused || destinationName.Pattern || !destination.ParentFound) {
    output.Message(kUnableToMove);
    return -1;
  }
  if (sources.size() > 1 && !(destination.Found && IsDirectory(destination.Path))) {
    output.Message(kMultipleToSingle);
    return -1;
  }
  for (const Match& file : sources) {
    std::string target = TargetFor(destination, file);
    bool replacesDirectory = IsDirectory(target) && !SameFile(target, file.Path);
    if (replacesDirectory || !RenameBeneath(file.Path, target, 0)) output.Message(kUnableToMove);
  }
  return -1;
}

// COPY source [destination]: copies the file, or the files a wildcard matches, with their
// permission bits, into the destination directory or to the destination name (the current
// directory when none is given).
int CopyFiles(const ParsedCommand& command, CommandOutput& output) {
  Matches matches = MatchingEntries(OperandPath(command, 0), Entries::Files);
  const std::vector<Match>& sources = matches.Found;
  PathArgument destinationName{".", false, false};
  if (command.OperandCount == 2) destinationName = OperandPath(command, 1);
  HostPath destination = ResolveDosPath(destinationName.Path);
  if (sources.empty()) {
    output.Message(matches.Missing());
    return -1;
  }
  bool intoDirectory = destination.Found && IsDirectory(destination.Path);
  if (destinationName.Refused || destinationName.Pattern || !destination.ParentFound ||
      (sources.size() > 1 && !intoDirectory)) {
    output.Message(kFileCreationError);
    return -1;
  }
  int copied = 0;
  for (const Match& file : sources) {
    std::string target = TargetFor(destination, file);
    if (SameFile(file.Path, target)) {
      output.Message(kCopyOntoItself);
    } else if (!CopyFileContents(file.Path, target)) {
      output.Message(kFileCreationError);
    } else {
      ++copied;
    }
  }
  output.Line("        " + std::to_string(copied) + " file(s) copied");
  return -1;
}

// CD [directory]: changes the current directory of this program (and so of every later
// command line); ".." is the parent, "..." two levels up, both by the names the last CD came
// through (a link to a directory leads back to where the link is). Without a directory it
// shows the current one.
int ChangeDirectory(const ParsedCommand& command, CommandOutput& output) {
  if (command.OperandCount == 0) {
    char current[PATH_MAX];
    if (getcwd(current, sizeof current) != nullptr) output.Line(current);
    return -1;
  }
  PathArgument name = OperandPath(command, 0);
  HostPath target = ResolveDosPath(name.Path);
  bool valid = !name.Refused && !name.Pattern && target.Found;
  if (!valid || !ChangeDirectoryBeneath(target.Path)) output.Message(kInvalidDirectory);
  return -1;
}

// DELTREE [/Y] name: removes the directory with everything in it (or the file), asking first
// unless /Y is given. A symbolic link is removed as a link; what it points to stays. A tree
// that holds a mount point is refused whole, naming it.
int DeleteTree(const ParsedCommand& command, CommandOutput& output) {
  bool confirmed = HasSwitch(command, "Y");
  for (std::size_t i = 0; i < command.OperandCount; ++i) {
    PathArgument name = OperandPath(command, i);
    Matches entries = MatchingEntries(name, Entries::Any);
    // The current directory and its parents are never removed from inside.
    if (IsDotName(SplitLastComponent(name.Path).second)) entries = Matches{};
    if (entries.Found.empty()) output.Message(entries.Missing());
    for (const Match& entry : entries.Found) {
      if (!confirmed && !ConfirmDeleteTree(entry.Name)) continue;
      // Another file system mounted inside is the user's elsewhere: nothing is removed.
      if (std::optional<std::string> mount =
              IsDirectory(entry.Path) ? MountPointWithin(entry.Path) : std::nullopt) {
        output.Message(std::string(kMountPointKept) + DosPathBelow(entry.Name, *mount));
      } else if (!RemoveTree(entry.Path)) {
        output.Message(kAccessDenied);
      }
    }
  }
  return -1;
}

// RENAME old new: gives the file or directory old the name new in the same directory. A new
// name that holds a separator, is "." or "..", is missing, or already exists there (other than
// as a change of case of old itself) changes nothing.
int RenameEntry(const ParsedCommand& command, CommandOutput& output) {
  PathArgument oldName = OperandPath(command, 0);
  HostPath source = oldName.Refused || oldName.Pattern ? HostPath{} : ResolveDosPath(oldName.Path);
  std::optional<std::string> newName;
  if (command.OperandCount == 2) newName = NewEntryName(command, 1);
  bool valid = source.Found && !IsDotName(source.LastName) && newName &&
               !OtherEntryNamed(source.Parent, *newName, source.LastName);
  if (!valid || !RenameWithoutReplacing(source.Path, JoinHostPath(source.Parent, *newName)))
    output.Message(kDuplicateOrNotFound);
  return -1;
}

// IF [NOT] EXIST name command: the command holds when name (a wildcard allowed) exists (with
// NOT: does not exist).
std::optional<CommandTail> IfCondition(const ParsedCommand& command, CommandOutput& output) {
  const CommandTail& body = command.Body;
  auto keyword = [&](std::size_t word, std::string_view text) {
    return word < command.WordCount && IsSyntax(body, command.Words[word]) &&
           SameFolded(SpanText(body, command.Words[word]), text);
  };
  std::size_t word = keyword(0, "NOT") ? 1 : 0;
  bool negated = word == 1;
  if (!keyword(word, "EXIST") || word + 2 >= command.WordCount) {
    output.Message(kSyntaxError);
    return std::nullopt;
  }
  PathArgument name = ReadPathArgument(body, command.Words[word + 1]);
  bool exists = !MatchingEntries(name, Entries::Any).Found.empty();
  if (exists == negated) return std::nullopt;
  return TailFrom(body, command.Words[word + 2].Start);
}
