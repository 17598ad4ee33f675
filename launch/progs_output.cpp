// The check of PROGS.SRC's output path. The word is read as fteqcc reads it (checked against
// fteqcc 3343): its reader compares plain, signed chars with the blank, so every byte up to
// 0x20 and every byte from 0x80 up separates words (a UTF-8 byte order mark, a form feed or a
// Ctrl-Z before the word is passed over; a CR ends it); a NUL ends the text; "//" comments
// run to the line feed, a CR does not end them; "/*" comments run to "*/"; and ",", "(" and
// ")" end a word and stand as words of their own.
#include "launch/progs_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "catalogue/patch_files.h"
#include "platform/dos/dos_path.h"
#include "platform/files/beneath.h"
#include "platform/files/file_descriptor.h"
#include "platform/files/text_file.h"

namespace {

// How much of PROGS.SRC is read for its output word: comments longer than that before it
// make the word too long to read.
constexpr std::size_t kReadLimit = std::size_t{64} * 1024;

bool Separates(char c) { return c != '\0' && (c <= ' ' || static_cast<unsigned char>(c) >= 0x80); }

bool StandsAlone(char c) { return c == ',' || c == '(' || c == ')'; }

// Where the text's comments and separators before the next word end (at == text.size(): none
// left). A NUL on the way makes the text unclean.
OutputVerdict SkipToWord(std::string_view text, std::size_t& at) {
  for (;;) {
    while (at < text.size() && Separates(text[at])) ++at;
    std::string_view rest = text.substr(at);
    std::size_t end = 0;
    if (rest.starts_with("//")) {
      end = rest.find_first_of(std::string_view("\n\0", 2));
    } else if (rest.starts_with("/*")) {
      end = rest.find("*/", 2);
      std::size_t nul = rest.find('\0');
      if (nul < end) end = nul;
      if (end != std::string_view::npos && rest[end] != '\0') end += 2;
    } else {
      return !rest.empty() && rest.front() == '\0' ? OutputVerdict::Unclean : OutputVerdict::Inside;
    }
    if (end == std::string_view::npos) end = rest.size();
    if (end < rest.size() && rest[end] == '\0') return OutputVerdict::Unclean;
    at += end;
  }
}

// The output word of PROGS.SRC's first bytes (whole: the file's every byte); Inside when it
// was read cleanly, an empty word when there is none.
OutputVerdict ReadOutputWord(std::string_view text, bool whole, std::string_view& word) {
  std::size_t at = 0;
  OutputVerdict skipped = SkipToWord(text, at);
  if (skipped != OutputVerdict::Inside) return skipped;
  if (at == text.size()) return whole ? OutputVerdict::Inside : OutputVerdict::TooLong;
  std::size_t start = at;
  while (at < text.size() && !Separates(text[at]) && text[at] != '\0' && !StandsAlone(text[at]))
    ++at;
  if ((at == text.size() && !whole) || at - start > LongText::kCapacity)
    return OutputVerdict::TooLong;
  word = text.substr(start, at - start);
  // The word ends as a line or a blank ends it, and holds no DEL; else the compiler reads
  // something other than what the line shows.
  bool endsCleanly = at == text.size() || text[at] == ' ' || text[at] == '\t' || text[at] == '\r' ||
                     text[at] == '\n';
  if (word.empty() || !endsCleanly || word.find('\x7f') != std::string_view::npos)
    return OutputVerdict::Unclean;
  return OutputVerdict::Inside;
}

// Up to kReadLimit bytes of dir\PROGS.SRC, opened as every text file is (a FIFO or a device
// under its name fails), but read as the compiler reads it: bytes, with no line ends or
// Ctrl-Z of our own. whole tells that the file ended within them.
std::string ReadProgsSource(std::string_view dir, bool& whole) {
  TextFile file;
  OpenTextFile(file, PatchFilePath(dir, "progs.src").View());
  std::string text(kReadLimit + 1, '\0');
  std::size_t filled = 0;
  ssize_t got = 0;
  while (filled < text.size() &&
         (got = read(file.Descriptor, text.data() + filled, text.size() - filled)) > 0)
    filled += static_cast<std::size_t>(got);
  CloseTextFile(file);
  whole = filled <= kReadLimit;
  text.resize(std::min(filled, kReadLimit));
  return text;
}

// True when something is at the path and it is a link, has a second name or is no regular
// file: a write to it would land in another file too.
bool NotOwnFile(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 && (!S_ISREG(info.st_mode) || info.st_nlink != 1);
}

bool IsLink(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// The line-number file (.lno) the compiler writes beside its output.
std::string LineNumbersFileOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  std::size_t dot = path.find_last_of('.');
  std::size_t stem =
      dot == std::string::npos || (slash != std::string::npos && dot < slash) ? path.size() : dot;
  return path.substr(0, stem) + ".lno";
}

// Follows the output path from the working directory: Inside when it stays in the patch
// directory, outside qc, meets no link on the way and reaches no file of another's.
OutputVerdict FollowOutput(const std::string& patch, std::string_view output) {
  if (output.empty()) return OutputVerdict::Inside;
  if (IsPathSeparator(output.front()) || output.find(':') != std::string_view::npos)
    return OutputVerdict::Outside;
  std::vector<std::string> below{"qc"};  // the path from the patch directory
  bool inWorkingDirectory = true;        // below[0] is qc itself, not yet on disk
  std::string last;                      // the host path reached so far
  std::size_t start = 0;
  while (start <= output.size()) {
    std::size_t end = start;
    while (end < output.size() && !IsPathSeparator(output[end])) ++end;
    std::string name(output.substr(start, end - start));
    bool atEnd = end == output.size();
    start = end + 1;
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      if (below.empty()) return OutputVerdict::Outside;
      below.pop_back();
      if (below.empty()) inWorkingDirectory = false;
      continue;
    }
    if (below.empty() && SameFolded(name, "qc")) inWorkingDirectory = true;
    below.push_back(name);
    last = patch;
    for (const std::string& part : below) last = JoinHostPath(last, part);
    if (!inWorkingDirectory && !atEnd && IsLink(last)) return OutputVerdict::Outside;
  }
  if (inWorkingDirectory || below.empty()) return OutputVerdict::Outside;
  if (NotOwnFile(last) || NotOwnFile(LineNumbersFileOf(last))) return OutputVerdict::Through;
  return OutputVerdict::Inside;
}

}  // namespace

ProgsOutput CheckProgsOutput(std::string_view dir) {
  ProgsOutput result;
  bool whole = false;
  std::string text = ReadProgsSource(dir, whole);
  std::string_view word;
  result.Verdict = ReadOutputWord(text, whole, word);
  result.Path.Assign(word);
  if (result.Verdict != OutputVerdict::Inside) return result;
  HostPath patch = ResolveDosPath(dir);
  result.Verdict = patch.Found ? FollowOutput(patch.Path, word) : OutputVerdict::Outside;
  return result;
}

LongText OutputNotOwnFile(const std::string& patch) {
  FileDescriptor directory = OpenForReading(patch, O_DIRECTORY);
  DirectoryStream entries(directory.Get());
  while (const dirent* entry = entries.Valid() ? entries.Next() : nullptr) {
    std::string_view name = entry->d_name;
    struct stat info {};
    if ((SameFolded(name, "PROGS.DAT") || SameFolded(name, "PROGS.LNO")) &&
        fstatat(directory.Get(), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        (!S_ISREG(info.st_mode) || info.st_nlink != 1))
      return LongText(name);
  }
  return {};
}
