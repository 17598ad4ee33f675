// A fresh temporary directory tree for a test: made at construction, removed with everything
// in it at destruction. Its root is canonical (no link on the way), so that paths built from
// it compare equal to the ones the program finds. The in-process fixtures and the end-to-end
// game directories both build on it.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <string_view>

// The permission bits of a script written by WriteScript unless others are asked for.
inline constexpr std::filesystem::perms kScriptMode = std::filesystem::perms::owner_all |
                                                      std::filesystem::perms::group_read |
                                                      std::filesystem::perms::group_exec;

class TempTree {
 public:
  // The directory's name starts with the prefix (in the system's temporary directory).
  explicit TempTree(std::string_view prefix = "qova-test");
  ~TempTree();
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::filesystem::path& Root() const { return root_; }
  std::filesystem::path Path(const std::filesystem::path& relative) const {
    return root_ / relative;
  }

  // Writes a file (creating its directories) with exactly these bytes.
  void WriteFile(const std::filesystem::path& relative, std::string_view bytes = {}) const;
  // Writes a /bin/sh script with this body, its permission bits exactly mode.
  void WriteScript(const std::filesystem::path& relative, std::string_view body,
                   std::filesystem::perms mode = kScriptMode) const;
  // Reads a whole file's bytes.
  std::string ReadFile(const std::filesystem::path& relative) const;
  void MakeDir(const std::filesystem::path& relative) const;
  // True when something (a dangling link too) has that name.
  bool Exists(const std::filesystem::path& relative) const;
  // The names in a directory of the tree.
  std::set<std::string> Entries(const std::filesystem::path& relative = {}) const;
  // The same names in one text, in name order, each followed by a blank.
  std::string EntryList(const std::filesystem::path& relative) const;
  // Every entry below a directory with its type, permission bits, size and contents (a link's
  // target), one line each in name order: equal snapshots mean nothing there changed.
  std::string Snapshot(const std::filesystem::path& relative) const;

 protected:
  std::filesystem::path root_;
};
