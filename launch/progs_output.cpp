// The check of PROGS.SRC's output path.
#include "launch/progs_output.h"

#include <sys/stat.h>

#include <string>
#include <vector>

#include "catalogue/patch_files.h"
#include "platform/dos_path.h"
#include "platform/text_file.h"

namespace {

// How many lines of comments and blanks may come before the output word.
constexpr int kLinesBeforeOutput = 64;

// The first word of a line outside comments; inComment carries a "/*" comment from line to
// line. Empty when the line holds none.
std::string_view FirstWord(std::string_view line, bool& inComment) {
  std::size_t at = 0;
  while (at < line.size()) {
    if (inComment) {
      std::size_t end = line.find("*/", at);
      if (end == std::string_view::npos) return {};
      inComment = false;
      at = end + 2;
    } else if (line[at] == ' ' || line[at] == '\t') {
      ++at;
    } else if (line.substr(at, 2) == "//") {
      return {};
    } else if (line.substr(at, 2) == "/*") {
      inComment = true;
      at += 2;
    } else {
      std::size_t end = line.find_first_of(" \t", at);
      return line.substr(at, end == std::string_view::npos ? end : end - at);
    }
  }
  return {};
}

// The output word of PROGS.SRC; cut tells that its line was longer than could be read.
std::string_view ReadOutputWord(std::string_view dir, LongText& line, bool& cut) {
  TextFile file;
  OpenTextFile(file, PatchFilePath(dir, "progs.src").View());
  bool inComment = false;
  std::string_view word;
  for (int count = 0; word.empty() && count < kLinesBeforeOutput && !TextFileAtEnd(file); ++count) {
    ReadTextLine(file, line);
    word = FirstWord(line.View(), inComment);
  }
  CloseTextFile(file);
  cut = line.Full() && word.data() + word.size() == line.View().data() + line.Length();
  return word;
}

bool IsLink(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// The .lno companion the compiler writes beside its output.
std::string Companion(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  std::size_t dot = path.find_last_of('.');
  std::size_t stem =
      dot == std::string::npos || (slash != std::string::npos && dot < slash) ? path.size() : dot;
  return path.substr(0, stem) + ".lno";
}

// Follows the output path from the working directory; true when it stays in the patch
// directory, outside qc, and meets no link.
bool StaysInside(const std::string& patch, std::string_view output) {
  if (output.empty()) return true;
  if (IsPathSeparator(output.front()) || output.find(':') != std::string_view::npos) return false;
  std::vector<std::string> below{"qc"};  // the path from the patch directory
  bool inWorkingDirectory = true;        // below[0] is qc itself, not yet on disk
  std::string last;                      // the host path reached so far
  std::size_t start = 0;
  while (start <= output.size()) {
    std::size_t end = start;
    while (end < output.size() && !IsPathSeparator(output[end])) ++end;
    std::string name(output.substr(start, end - start));
    start = end + 1;
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      if (below.empty()) return false;
      below.pop_back();
      if (below.empty()) inWorkingDirectory = false;
      continue;
    }
    if (below.empty() && SameFolded(name, "qc")) inWorkingDirectory = true;
    below.push_back(name);
    last = patch;
    for (const std::string& part : below) last = JoinHostPath(last, part);
    if (!inWorkingDirectory && IsLink(last)) return false;
  }
  return !inWorkingDirectory && !below.empty() && !IsLink(Companion(last));
}

}  // namespace

ProgsOutput CheckProgsOutput(std::string_view dir) {
  ProgsOutput result;
  LongText line;
  bool cut = false;
  std::string_view word = ReadOutputWord(dir, line, cut);
  result.Path.Assign(word);
  HostPath patch = ResolveDosPath(dir);
  result.Inside = !cut && patch.Found && StaysInside(patch.Path, word);
  return result;
}
