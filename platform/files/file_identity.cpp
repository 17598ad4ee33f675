// Directory identities and file stamps from stat.
#include "platform/files/file_identity.h"

#include <sys/stat.h>

#include "platform/dos/dos_path.h"
#include "platform/files/fixed_text.h"

FileIdentity IdentifyDirectory(std::string_view name) {
  LongText path(name);
  struct stat status {};
  // stat follows symbolic links, so a link to a directory gets the identity of its target.
  if (path.Empty() || stat(path.CStr(), &status) != 0 || !S_ISDIR(status.st_mode)) return {};
  return FileIdentity{static_cast<std::uint64_t>(status.st_dev),
                      static_cast<std::uint64_t>(status.st_ino)};
}

FileStamp StampOf(std::string_view dosName) {
  HostPath file = ResolveDosPath(dosName);
  struct stat status {};
  if (!file.Found || stat(file.Path.c_str(), &status) != 0 || S_ISDIR(status.st_mode)) return {};
  // Seconds are widened to 64 bits before the multiplication, and the nanoseconds added: 2 s and 5
  // ns give 2000000005. Two writes within one second can thus still differ, as finely as the file
  // system records times.
  return FileStamp{
      true, static_cast<std::uint64_t>(status.st_ino),
      static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec,
      static_cast<std::int64_t>(status.st_size)};
}
