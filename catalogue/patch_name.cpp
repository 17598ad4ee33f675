// Patch names for the install.
#include "catalogue/patch_name.h"

#include "catalogue/patch_kind.h"
#include "platform/dos/dos_path.h"
#include "platform/files/fixed_text.h"

namespace {

// Archive extensions dropped from a base name, each once from the end.
constexpr std::string_view kArchiveExtensions[] = {".zip", ".7z",   ".rar", ".tgz", ".tbz2",
                                                   ".txz", ".gz",   ".bz2", ".xz",  ".zst",
                                                   ".lz",  ".lzma", ".tar", ".pk3"};
// The longest name a patch directory can have (DirNameText's capacity).
constexpr std::size_t kPatchNameMax = DirNameText::kCapacity;

bool EndsFolded(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && SameFolded(text.substr(text.size() - end.size()), end);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The length of a trailing version: "_v1_80", "-12" (of "-1.2", its dot dropped), "v2", or a
// "_final"; 0 when the name ends in none (a digit alone, as in "dm4", is part of the name).
std::size_t VersionLength(std::string_view name) {
  for (std::string_view word : {"_final", "-final"})
    if (name.ends_with(word)) return word.size();
  auto separator = [](char c) { return c == '_' || c == '-'; };
  std::size_t start = name.size();
  // Groups of digits, "_" or "-" between them: "1_80".
  for (;;) {
    std::size_t digits = start;
    while (digits > 0 && IsDigit(name[digits - 1])) --digits;
    if (digits == start) break;
    start = digits;
    if (start < 2 || !separator(name[start - 1]) || !IsDigit(name[start - 2])) break;
    --start;
  }
  if (start == name.size()) return 0;
  bool marked = start > 0 && name[start - 1] == 'v';
  if (marked) --start;
  if (start > 0 && separator(name[start - 1])) {
    --start;
    marked = true;
  }
  return marked ? name.size() - start : 0;
}

bool Usable(std::string_view name, const std::function<bool(std::string_view)>& taken) {
  return PatchNameProblem(name).empty() && !(taken && taken(name));
}

}  // namespace

std::string_view PatchNameProblem(std::string_view name) {
  if (name.empty()) return "is empty";
  if (name == "." || name == "..") return "names no directory";
  if (SameFolded(name, "ID1")) return "is the game's own data directory";
  if (IsOwnName(name)) return "is a name the program itself uses";
  if (name.size() > kPatchNameMax) return "is longer than 8 characters";
  // A patch's name goes on the game's command line (-game NAME): a leading - or + would be
  // read as another option.
  if (name.front() == '-' || name.front() == '+')
    return "begins with - or +, which the game would take for an option";
  for (char c : name) {
    auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7f ||
        std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos)
      return "holds a character no DOS name holds";
  }
  return {};
}

std::string ArchiveBaseName(std::string_view archivePath) {
  std::size_t slash = archivePath.find_last_of('/');
  std::string_view name =
      slash == std::string_view::npos ? archivePath : archivePath.substr(slash + 1);
  for (std::string_view extension : kArchiveExtensions) {
    if (name.size() > extension.size() && EndsFolded(name, extension))
      name.remove_suffix(extension.size());
  }
  return std::string(name);
}

std::string DerivePatchName(std::string_view name,
                            const std::function<bool(std::string_view)>& taken) {
  std::string derived;
  for (char c : name) {
    if ((c >= 'a' && c <= 'z') || IsDigit(c) || c == '_' || (c == '-' && !derived.empty()))
      derived += c;
    else if (c >= 'A' && c <= 'Z')
      derived += static_cast<char>(c - 'A' + 'a');
  }
  for (std::size_t version = VersionLength(derived); version != 0 && version < derived.size();
       version = VersionLength(derived))
    derived.resize(derived.size() - version);
  if (derived.size() > kPatchNameMax) derived.resize(kPatchNameMax);
  if (derived.empty() || Usable(derived, taken)) return derived;
  for (char digit = '1'; digit <= '9'; ++digit) {
    derived.back() = digit;
    if (Usable(derived, taken)) return derived;
  }
  return {};
}
