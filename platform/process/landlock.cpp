// The write boundary through Landlock's three system calls.
#include "platform/process/landlock.h"

#include <fcntl.h>
#include <linux/landlock.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace {

// Rights and scopes newer than Debian 12's kernel headers; their bits are the kernel's fixed
// ABI.
constexpr std::uint64_t kTruncate = 1ULL << 14;  // truncating a file (ABI 3)
// An ioctl on a device, which can change it (ABI 5).
constexpr std::uint64_t kIoctlDevice = 1ULL << 15;
constexpr std::uint64_t kScopeAbstractSocket = 1ULL << 0;  // abstract UNIX sockets (ABI 6)
constexpr std::uint64_t kScopeSignal = 1ULL << 1;          // signals (ABI 6)

// The ruleset's attributes as ABI 6 reads them (Debian 12's header knows only the first).
struct RulesetAttributes {
  std::uint64_t HandledFs = 0;
  std::uint64_t HandledNet = 0;
  std::uint64_t Scoped = 0;
};

// The rights that write: to a file, or to a directory by making, removing or moving entries.
constexpr std::uint64_t kWritesOfFirstVersion =
    LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_REMOVE_DIR | LANDLOCK_ACCESS_FS_REMOVE_FILE |
    LANDLOCK_ACCESS_FS_MAKE_CHAR | LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG |
    LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO | LANDLOCK_ACCESS_FS_MAKE_BLOCK |
    LANDLOCK_ACCESS_FS_MAKE_SYM;

// The rights a rule for a file (not a directory) may grant.
constexpr std::uint64_t kFileWrites = LANDLOCK_ACCESS_FS_WRITE_FILE | kTruncate | kIoctlDevice;

// The write rights a kernel of this ABI version knows: it refuses a ruleset naming others.
std::uint64_t WritesKnownTo(int version) {
  std::uint64_t rights = kWritesOfFirstVersion;
  if (version >= 2) rights |= LANDLOCK_ACCESS_FS_REFER;  // moving or linking between directories
  if (version >= 3) rights |= kTruncate;
  if (version >= 5) rights |= kIoctlDevice;
  return rights;
}

// A new ruleset handling the writes and, from ABI 6, scoping signals and abstract sockets;
// -1 (errno set) when the kernel refuses it.
int CreateRuleset(int version) {
  RulesetAttributes attributes;
  attributes.HandledFs = WritesKnownTo(version);
  std::size_t size = sizeof attributes.HandledFs;
  if (version >= 6) {
    attributes.Scoped = kScopeSignal | kScopeAbstractSocket;
    size = sizeof attributes;
  }
  return static_cast<int>(syscall(SYS_landlock_create_ruleset, &attributes, size, 0U));
}

// Grants the rights beneath the directory (or on the file) at the path; false (errno set)
// when it cannot be opened or the rule is refused.
bool AllowPath(int ruleset, const char* path, int openFlags, std::uint64_t rights) {
  FileDescriptor target(open(path, O_PATH | O_CLOEXEC | openFlags));
  if (!target.Valid()) return false;
  landlock_path_beneath_attr rule{};
  rule.allowed_access = rights;
  rule.parent_fd = target.Get();
  return syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0U) == 0;
}

}  // namespace

int LandlockVersion() {
  long version = syscall(SYS_landlock_create_ruleset, nullptr, 0U, LANDLOCK_CREATE_RULESET_VERSION);
  return version > 0 ? static_cast<int>(version) : 0;
}

BoundaryRuleset::BoundaryRuleset(const WriteBoundary* boundary) {
  if (boundary == nullptr) return;
  int version = LandlockVersion();
  absent_ = version < 1;
  if (absent_) return;
  descriptor_.Reset(CreateRuleset(version));
  bool drawn = descriptor_.Valid();
  for (const std::string& directory : boundary->Beneath)
    drawn =
        drawn && AllowPath(Descriptor(), directory.c_str(), O_DIRECTORY, WritesKnownTo(version));
  // /dev/null is the one device it may write (and the one it holds from the start).
  drawn = drawn && AllowPath(Descriptor(), "/dev/null", 0, WritesKnownTo(version) & kFileWrites);
  if (!drawn) error_ = errno != 0 ? errno : EINVAL;
}

bool EnterRuleset(int ruleset) {
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         syscall(SYS_landlock_restrict_self, ruleset, 0U) == 0;
}
