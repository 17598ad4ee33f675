/*
 * Makes a new directory under the system's temporary directory and resolves the relative names its
 * helpers take against the canonical root_. The helpers build on each other: WriteScript goes
 * through WriteFile, EntryList through Entries, and Snapshot through ReadFile. They are const
 * because they change the tree on disk, not the object.
 */
#include "tests/temp_tree.h"

#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace fs = std::filesystem;

TempTree::TempTree(std::string_view prefix) {
  std::string pattern = (fs::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
  // mkdtemp overwrites the six X characters in place, so the pattern has to be a modifiable
  // string; afterwards it holds the real name.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary directory");
  // The directory must exist before canonical can resolve it.
  root_ = fs::canonical(pattern);
}

TempTree::~TempTree() {
  std::error_code ignored;
  // A test may have taken rights from the root, which would stop the removal. The error-code
  // overloads keep the destructor from throwing.
  fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(root_, ignored);
}

void TempTree::WriteFile(const fs::path& relative, std::string_view bytes) const {
  fs::path path = root_ / relative;
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void TempTree::WriteScript(const fs::path& relative, std::string_view body, fs::perms mode) const {
  WriteFile(relative, "#!/bin/sh\n" + std::string(body));
  // Set after the write, so the umask has no say and a mode without write permission still works.
  fs::permissions(root_ / relative, mode);
}

std::string TempTree::ReadFile(const fs::path& relative) const {
  std::ifstream in(root_ / relative, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void TempTree::MakeDir(const fs::path& relative) const { fs::create_directories(root_ / relative); }

bool TempTree::Exists(const fs::path& relative) const {
  // symlink_status looks at the link itself, not at its target.
  return fs::exists(fs::symlink_status(root_ / relative));
}

std::set<std::string> TempTree::Entries(const fs::path& relative) const {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(root_ / relative))
    names.insert(entry.path().filename());
  return names;
}

std::string TempTree::EntryList(const fs::path& relative) const {
  std::string list;
  for (const std::string& name : Entries(relative)) list += name + " ";
  return list;
}

std::string TempTree::Snapshot(const fs::path& relative) const {
  std::vector<std::string> lines;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root_ / relative)) {
    fs::file_status status = entry.symlink_status();
    std::string line = fs::relative(entry.path(), root_).string() + " " +
                       std::to_string(static_cast<int>(status.type())) + " " +
                       std::to_string(static_cast<int>(status.permissions()));
    if (fs::is_symlink(status)) line += " -> " + fs::read_symlink(entry.path()).string();
    if (fs::is_regular_file(status)) line += " = " + ReadFile(fs::relative(entry.path(), root_));
    lines.push_back(line);
  }
  // Directory iteration has no defined order; without the sort, equal trees could give different
  // snapshots.
  std::sort(lines.begin(), lines.end());
  std::string snapshot;
  for (const std::string& line : lines) snapshot += line + "\n";
  return snapshot;
}
