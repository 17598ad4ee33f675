// Program kinds from the first bytes of the file.
#include "platform/dos/program_kind.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/dos/dos_path.h"
#include "platform/files/beneath.h"

namespace {

constexpr std::size_t kPeOffsetField = 0x3C;

// Reads up to size bytes at the offset; returns how many came.
std::size_t ReadAt(int descriptor, std::uint32_t offset, char* bytes, std::size_t size) {
  ssize_t got = pread(descriptor, bytes, size, static_cast<off_t>(offset));
  return got > 0 ? static_cast<std::size_t>(got) : 0;
}

// True when the header's offset field points at a Windows (PE) header.
bool HasWindowsHeader(int descriptor, const unsigned char* head, std::size_t got) {
  if (got < kPeOffsetField + 4) return false;
  std::uint32_t offset = 0;
  for (int i = 3; i >= 0; --i)
    offset = offset << 8 | head[kPeOffsetField + static_cast<std::size_t>(i)];
  char signature[4] = {};
  return ReadAt(descriptor, offset, signature, sizeof signature) == sizeof signature &&
         std::string_view(signature, 4) == std::string_view("PE\0\0", 4);
}

bool EndsWithCom(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  std::string_view name = std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
  return name.size() > 4 && SameFolded(name.substr(name.size() - 4), ".COM");
}

}  // namespace

ProgramKind KindOfProgram(const std::string& path) {
  // A program in the game directory is read beneath it; one along PATH where it lies. A link
  // in the game directory to a program elsewhere is run from there all the same (the start
  // follows it), so its kind is read from there too.
  FileDescriptor file = OpenForReading(path, O_NONBLOCK);
  if (!file.Valid() && errno == EXDEV)
    file.Reset(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!file.Valid()) return ProgramKind::Host;
  int descriptor = file.Get();
  unsigned char head[kPeOffsetField + 4] = {};
  std::size_t got = ReadAt(descriptor, 0, reinterpret_cast<char*>(head), sizeof head);
  ProgramKind kind = ProgramKind::Host;
  bool elf = got >= 4 && head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F';
  bool script = got >= 2 && head[0] == '#' && head[1] == '!';
  bool mz = got >= 2 && ((head[0] == 'M' && head[1] == 'Z') || (head[0] == 'Z' && head[1] == 'M'));
  if (mz) {
    kind =
        HasWindowsHeader(descriptor, head, got) ? ProgramKind::Windows : ProgramKind::DosExecutable;
  } else if (!elf && !script && EndsWithCom(path)) {
    kind = ProgramKind::DosCom;
  }
  return kind;
}
