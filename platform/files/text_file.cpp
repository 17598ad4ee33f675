// Text files: reading through the file's fixed buffer, writing by replacement.
#include "platform/files/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/console/code_page_437.h"
#include "platform/console/console.h"
#include "platform/dos/dos_path.h"
#include "platform/files/beneath.h"
#include "platform/files/descriptor_write.h"
#include "platform/process/program_end.h"

namespace {

constexpr unsigned char kCtrlZ = 0x1A;
// The most bytes read from one file: the program's files are small, and whatever lies beyond
// this (16 MiB, a file that never ends) is taken as the end of the file.
constexpr std::size_t kReadLimit = std::size_t{16} << 20;

bool EndsLine(unsigned char byte) { return byte == '\r' || byte == '\n' || byte == kCtrlZ; }

// Makes unread bytes available; false at the end of the file or after a Ctrl-Z.
bool Refill(TextFile& file) {
  if (file.Ended) return false;
  if (file.Position < file.Filled) return true;
  for (;;) {
    ssize_t got =
        file.BytesRead < kReadLimit ? read(file.Descriptor, file.Buffer, sizeof file.Buffer) : 0;
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) FailFileOperation(errno);
    file.Position = 0;
    file.Filled = static_cast<std::size_t>(got);
    file.BytesRead += file.Filled;
    file.Ended = got == 0;
    return got > 0;
  }
}

constexpr char32_t kByteOrderMark = 0xFEFF;

// Reads the rest of the current line, handing its bytes to take in runs; the line end is
// consumed and not handed on.
template <typename TakeRun>
void ReadLineRuns(TextFile& file, TakeRun&& take) {
  while (Refill(file)) {
    const unsigned char* start = file.Buffer + file.Position;
    std::size_t available = file.Filled - file.Position;
    std::size_t run =
        static_cast<std::size_t>(std::find_if(start, start + available, EndsLine) - start);
    take(start, run);
    file.Position += run;
    if (run == available) continue;
    unsigned char end = start[run];
    if (end == kCtrlZ) {
      file.Ended = true;
      return;
    }
    ++file.Position;
    if (end == '\r' && Refill(file) && file.Buffer[file.Position] == '\n') ++file.Position;
    return;
  }
}

// Fails the way the file system does when a DOS path's directory is missing.
[[noreturn]] void FailMissingPath(const HostPath& path, std::string_view name) {
  FailFileOperation(path.Path.empty() ? ENOENT : ENOTDIR, name);
}

// The permission bits a replacement gets: the old file's, or those a new file gets.
mode_t ReplacementMode(const HostPath& path) {
  struct stat info {};
  if (path.Found && StatBeneath(path.Path, info)) return info.st_mode & 07777;
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// A new file of a name of its own in a directory, made exclusively (never through a link);
// its path goes into temporary.
FileDescriptor CreateTemporaryBeside(const HostPath& path, std::string& temporary) {
  static unsigned int made = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned int tag = static_cast<unsigned int>(getpid()) * 7919u + made++;
    char name[16];
    std::snprintf(name, sizeof name, ".qova-%06x", tag & 0xFFFFFFu);
    temporary = JoinHostPath(path.Parent, name);
    FileDescriptor file =
        OpenBeneath(temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600, Links::Follow);
    if (file.Valid() || errno != EEXIST) return file;
  }
  return FileDescriptor();
}

// Writes the contents to a new file in the directory of the target and renames it over the
// target; returns 0 or the host error, and leaves no new file behind on failure.
int ReplaceFile(const HostPath& path, std::string_view contents) {
  std::string temporary;
  FileDescriptor file = CreateTemporaryBeside(path, temporary);
  if (!file.Valid()) return errno;
  int error = 0;
  if (!WriteAll(file.Get(), contents) || fchmod(file.Get(), ReplacementMode(path)) != 0 ||
      fsync(file.Get()) != 0)
    error = errno != 0 ? errno : EIO;
  if (close(file.Release()) != 0 && error == 0) error = errno;
  if (error == 0 && !RenameBeneath(temporary, path.Path, 0)) error = errno;
  if (error != 0) RemoveBeneath(temporary, false);
  return error;
}

std::string_view ErrorText(int number) {
  switch (number) {
    case 2: return "file not found";
    case 3: return "path not found";
    case 4: return "too many open files";
    case 5: return "access denied";
    case 6: return "invalid handle";
    case 8: return "not enough memory";
    case 39: return "disk full";
    case 80: return "file exists";
    default: return "general failure";
  }
}

}  // namespace

void OpenTextFile(TextFile& file, std::string_view name) {
  HostPath path = ResolveDosPath(name);
  if (!path.ParentFound) FailMissingPath(path, name);
  // Non-blocking, so that a FIFO or a device under the name cannot hold the open up; only a
  // regular file is read, anything else is a file that cannot be read.
  FileDescriptor opened;
  do opened = OpenBeneath(path.Path, O_RDONLY | O_NONBLOCK);
  while (!opened.Valid() && errno == EINTR);
  if (!opened.Valid()) FailFileOperation(errno, path.Path);
  struct stat info {};
  int error = fstat(opened.Get(), &info) != 0 ? errno
              : S_ISREG(info.st_mode)         ? 0
              : S_ISDIR(info.st_mode)         ? EISDIR
                                              : EACCES;
  if (error != 0) FailFileOperation(error, path.Path);
  ReadTextFileFrom(file, opened.Release());
}

void ReadTextFileFrom(TextFile& file, int descriptor) {
  if (lseek(descriptor, 0, SEEK_SET) < 0 && errno != ESPIPE) FailFileOperation(errno);
  file.Descriptor = descriptor;
  file.Position = file.Filled = file.BytesRead = 0;
  file.Ended = false;
}

bool TextFileAtEnd(TextFile& file) {
  if (!Refill(file)) return true;
  if (file.Buffer[file.Position] == kCtrlZ) file.Ended = true;
  return file.Ended;
}

void ReadTextLine(TextFile& file, char* text, std::size_t capacity, std::size_t& length) {
  length = 0;
  ReadLineRuns(file, [&](const unsigned char* run, std::size_t size) {
    std::size_t kept = std::min(size, capacity - length);
    std::memcpy(text + length, run, kept);
    length += kept;
  });
}

void ReadDecodedLine(TextFile& file, char* text, char* scratch, std::size_t capacity,
                     std::size_t& length) {
  // Both readings are made in one pass: the bytes as they are into text, the characters
  // into scratch while the bytes stay well-formed UTF-8; the line's end decides.
  Utf8Reader reader;
  std::size_t decoded = 0;
  length = 0;
  ReadLineRuns(file, [&](const unsigned char* run, std::size_t size) {
    std::size_t kept = std::min(size, capacity - length);
    std::memcpy(text + length, run, kept);
    length += kept;
    for (std::size_t i = 0; i < size && !reader.Malformed; ++i) {
      if (run[i] < 0x80 && reader.BytesLeft == 0) {  // ASCII between characters: itself
        if (decoded < capacity) scratch[decoded++] = static_cast<char>(run[i]);
        continue;
      }
      char32_t character;
      if (!ReadUtf8Byte(reader, run[i], character)) continue;
      bool byteOrderMark = character == kByteOrderMark && decoded == 0;
      if (decoded < capacity && !byteOrderMark)
        scratch[decoded++] = static_cast<char>(Cp437ForReadCharacter(character));
    }
  });
  if (!ReadsAsUtf8(reader)) return;
  std::memcpy(text, scratch, decoded);
  length = decoded;
}

void CloseTextFile(TextFile& file) {
  int descriptor = file.Descriptor;
  file.Descriptor = -1;
  if (close(descriptor) != 0) FailFileOperation(errno);
}

void WriteTextFile(std::string_view name, std::initializer_list<std::string_view> lines) {
  HostPath path = ResolveDosPath(name);
  if (!path.ParentFound) FailMissingPath(path, name);
  std::string contents;
  for (std::string_view line : lines) contents.append(line).append("\r\n");
  int error = ReplaceFile(path, contents);
  ForgetDirectoryListings();
  if (error != 0) FailFileOperation(error, path.Path);
}

int DosErrorNumber(int hostError) {
  switch (hostError) {
    case ENOENT: return 2;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return 3;
    case EMFILE:
    case ENFILE: return 4;
    case EACCES:
    case EXDEV:  // a path that leads out of the game directory
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY: return 5;
    case EBADF: return 6;
    case ENOMEM: return 8;
    case ENOSPC:
    case EDQUOT: return 39;
    case EEXIST: return 80;
    default: return 31;
  }
}

void RequireWritableGameDirectory() {
  if (faccessat(AT_FDCWD, ".", W_OK | X_OK, AT_EACCESS) == 0) return;
  int error = errno;
  // The name for the message in a string of its own: the check itself keeps no room for it.
  std::string directory(PATH_MAX, '\0');
  const char* name =
      getcwd(directory.data(), directory.size()) != nullptr ? directory.c_str() : ".";
  WriteText(" The game directory ");
  WriteGlyphs(name);
  WriteLine(" cannot be written: " + std::string(std::strerror(error)) + ".");
  EndProgram(DosErrorNumber(error));
}

[[noreturn]] void FailFileOperation(int hostError, std::string_view file) {
  int number = DosErrorNumber(hostError);
  WriteLine(" File error " + std::to_string(number) + ": " + std::string(ErrorText(number)) + ".");
  throw ProgramEnd{number, hostError, LongText(file)};
}
