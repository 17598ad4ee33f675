// What a started program is given besides its arguments: a private directory of its own for
// the files that go with its run, and this process's environment with some variables set.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A directory of a run's own (made with mkdtemp under TMPDIR, else /tmp), removed with
// everything in it at the end. The path is empty when it could not be made.
class PrivateDirectory {
 public:
  explicit PrivateDirectory(std::string_view prefix);
  ~PrivateDirectory();
  PrivateDirectory(const PrivateDirectory&) = delete;
  PrivateDirectory& operator=(const PrivateDirectory&) = delete;

  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// Writes a new file (mode 0600) with exactly this text; false when it exists or cannot be
// written whole.
bool WriteWholeFile(const std::string& path, std::string_view text);

// This process's environment with the given variables set (replacing their values).
std::vector<std::string> EnvironmentWith(
    const std::vector<std::pair<std::string, std::string>>& variables);

// The value of this process's environment variable, or the fallback when it is not set.
std::string VariableOr(const char* name, std::string_view fallback);
