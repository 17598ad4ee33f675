// Private directories and environments for started programs.
#include "platform/child_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/disk_operations.h"
#include "platform/dos_path.h"

// Gives a started program its scratch directory, files and environment. The directory lasts as
// long as its object, which must therefore outlive the program's use of it; the environment is a
// copy, so this process's own stays unchanged.
extern char** environ;

PrivateDirectory::PrivateDirectory(std::string_view prefix) {
  std::string base = VariableOr("TMPDIR", "/tmp");
  // A variable set but empty comes back empty, not as the fallback, so it is caught here.
  if (base.empty() || base.front() != '/') base = "/tmp";
  std::string pattern = JoinHostPath(base, std::string(prefix) + "XXXXXX");
  // mkdtemp fills in the six X's in place, so pattern is the real path only once it succeeds.
  if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

PrivateDirectory::~PrivateDirectory() {
  if (!path_.empty()) RemoveOwnTree(path_);
}

bool WriteWholeFile(const std::string& path, std::string_view text) {
  int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (descriptor < 0) return false;
  bool written = write(descriptor, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  // close comes first so that it runs even after a short write.
  return close(descriptor) == 0 && written;
}

std::vector<std::string> EnvironmentWith(
    const std::vector<std::pair<std::string, std::string>>& variables) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string_view text = *entry;
    // "TMPDIR=/x" gives "TMPDIR"; an entry without '=' is compared whole.
    std::string_view name = text.substr(0, text.find('='));
    bool replaced = false;
    for (const auto& variable : variables) replaced = replaced || variable.first == name;
    if (!replaced) environment.emplace_back(text);
  }
  for (const auto& [name, value] : variables) environment.push_back(name + "=" + value);
  return environment;
}

std::string VariableOr(const char* name, std::string_view fallback) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : std::string(fallback);
}
