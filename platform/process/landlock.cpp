// The write boundary through Landlock's three system calls.
#include "platform/process/landlock.h"

#include <fcntl.h>
#include <linux/landlock.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>

namespace {

// Rights newer than Debian 12's kernel headers; their bits are the kernel's fixed ABI.
constexpr std::uint64_t kTruncate = 1ULL << 14;  // truncating a file (ABI 3)
constexpr std::uint64_t kIoctlDevice = 1ULL
                                       << 15;  // ioctl on a device, which can change it (ABI 5)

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

// Grants the rights beneath the open directory or on the open file; false when refused.
bool AddRule(int ruleset, int target, std::uint64_t rights) {
  landlock_path_beneath_attr rule{};
  rule.allowed_access = rights;
  rule.parent_fd = target;
  return syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0U) == 0;
}

// Grants the rights beneath the directory (or on the file) at the path; false when it cannot
// be opened or the rule is refused.
bool AllowPath(int ruleset, const char* path, int openFlags, std::uint64_t rights) {
  int target = open(path, O_PATH | O_CLOEXEC | openFlags);
  if (target < 0) return false;
  bool added = AddRule(ruleset, target, rights);
  close(target);
  return added;
}

// /dev/null, /dev/tty and the terminal behind the standard descriptors, for writing. One that
// is missing is passed over: the program then cannot open it anew.
void AllowDevices(int ruleset, std::uint64_t rights) {
  AllowPath(ruleset, "/dev/null", 0, rights);
  AllowPath(ruleset, "/dev/tty", 0, rights);
  for (int descriptor : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    std::array<char, PATH_MAX> name{};
    if (isatty(descriptor) && ttyname_r(descriptor, name.data(), name.size()) == 0)
      AllowPath(ruleset, name.data(), 0, rights);
  }
}

}  // namespace

int LandlockVersion() {
  long version = syscall(SYS_landlock_create_ruleset, nullptr, 0U, LANDLOCK_CREATE_RULESET_VERSION);
  return version > 0 ? static_cast<int>(version) : 0;
}

BoundaryRuleset::BoundaryRuleset(const WriteBoundary* boundary) {
  if (boundary == nullptr) return;
  int version = LandlockVersion();
  if (version < 1) return;
  std::uint64_t writes = WritesKnownTo(version);
  landlock_ruleset_attr attributes{};
  attributes.handled_access_fs = writes;
  descriptor_ =
      static_cast<int>(syscall(SYS_landlock_create_ruleset, &attributes, sizeof attributes, 0U));
  bool drawn = descriptor_ >= 0;
  for (const std::string& directory : boundary->Beneath)
    drawn = drawn && AllowPath(descriptor_, directory.c_str(), O_DIRECTORY, writes);
  if (!drawn) {
    error_ = errno != 0 ? errno : EINVAL;
    return;
  }
  AllowDevices(descriptor_, writes & kFileWrites);
}

BoundaryRuleset::~BoundaryRuleset() {
  if (descriptor_ >= 0) close(descriptor_);
}

bool EnterRuleset(int ruleset) {
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         syscall(SYS_landlock_restrict_self, ruleset, 0U) == 0;
}
