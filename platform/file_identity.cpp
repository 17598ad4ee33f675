// Directory identities from stat.
#include "platform/file_identity.h"

#include <sys/stat.h>

#include "platform/fixed_text.h"

// Links are followed, so a link to a directory gives its target's identity; an empty name, a
// failed stat or a non-directory gives the empty one.
FileIdentity IdentifyDirectory(std::string_view name) {
  LongText path(name);
  struct stat status {};
  if (path.Empty() || stat(path.CStr(), &status) != 0 || !S_ISDIR(status.st_mode)) return {};
  return FileIdentity{static_cast<std::uint64_t>(status.st_dev),
                      static_cast<std::uint64_t>(status.st_ino)};
}
