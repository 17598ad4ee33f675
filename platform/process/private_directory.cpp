// Private directories for started programs.
#include "platform/process/private_directory.h"

#include <cstdlib>

#include "platform/dos/dos_path.h"
#include "platform/files/disk_operations.h"
#include "platform/process/environment.h"

// Ties a directory to an object's lifetime: path_ is set only once mkdtemp succeeds, so an empty
// one makes the destructor remove nothing.
PrivateDirectory::PrivateDirectory(std::string_view prefix) {
  std::string base = VariableOr("TMPDIR", "/tmp");
  if (base.empty() || base.front() != '/') base = "/tmp";
  std::string pattern = JoinHostPath(base, std::string(prefix) + "XXXXXX");
  // mkdtemp writes the final name over the X's in pattern itself.
  if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

PrivateDirectory::~PrivateDirectory() {
  if (!path_.empty()) RemoveOwnTree(path_);
}
