// Test archives and runs of the built program.
#include "tests/test_archives.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <utility>

namespace {

// Lets ARCHIVE_OK and ARCHIVE_WARN pass and throws on anything lower, because libarchive's
// statuses grow more negative with severity: ARCHIVE_WARN is -20, ARCHIVE_FAILED -25,
// ARCHIVE_FATAL -30.
void Check(int status, archive* writer, const char* what) {
  if (status < ARCHIVE_WARN)
    throw std::runtime_error(std::string(what) + ": " + archive_error_string(writer));
}

void SetType(archive_entry* entry, const TestMember& member) {
  switch (member.Kind) {
    case 'd':
      archive_entry_set_filetype(entry, AE_IFDIR);
      archive_entry_set_perm(entry, 0755);
      break;
    case 'l':
      archive_entry_set_filetype(entry, AE_IFLNK);
      archive_entry_set_symlink(entry, member.Data.c_str());
      archive_entry_set_perm(entry, 0777);
      break;
    // A hard link is a regular entry whose hardlink field names its target. It gets no size, as
    // its bytes belong to the target.
    case 'h':
      archive_entry_set_filetype(entry, AE_IFREG);
      archive_entry_set_hardlink(entry, member.Data.c_str());
      archive_entry_set_perm(entry, 0644);
      break;
    case 'c':
      archive_entry_set_filetype(entry, AE_IFCHR);
      archive_entry_set_rdev(entry, makedev(1, 3));
      archive_entry_set_perm(entry, 0666);
      break;
    case 'p':
      archive_entry_set_filetype(entry, AE_IFIFO);
      archive_entry_set_perm(entry, 0644);
      break;
    default:
      archive_entry_set_filetype(entry, AE_IFREG);
      archive_entry_set_perm(entry, 0644);
      // The header goes out before the data, so the size has to be known here.
      archive_entry_set_size(entry, static_cast<la_int64_t>(member.Data.size()));
      break;
  }
}

}  // namespace

void WriteTestArchive(const std::filesystem::path& path, std::string_view format,
                      std::string_view filter, const std::vector<TestMember>& members) {
  archive* writer = archive_write_new();
  // A string_view need not end in a null byte, so the name is copied into a string that lives
  // until the call returns.
  Check(archive_write_set_format_by_name(writer, std::string(format).c_str()), writer, "format");
  if (!filter.empty())
    Check(archive_write_add_filter_by_name(writer, std::string(filter).c_str()), writer, "filter");
  Check(archive_write_open_filename(writer, path.c_str()), writer, "open");
  for (const TestMember& member : members) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, member.Name.c_str());
    // A fixed time keeps the entry's timestamp the same from run to run.
    archive_entry_set_mtime(entry, 1000000000, 0);
    SetType(entry, member);
    Check(archive_write_header(writer, entry), writer, "header");
    if (member.Kind == 'f' && !member.Data.empty())
      archive_write_data(writer, member.Data.data(), member.Data.size());
    archive_entry_free(entry);
  }
  // Closing writes what the format keeps for the end, such as a zip's central directory, so it can
  // still fail and is checked before the writer is freed.
  Check(archive_write_close(writer), writer, "close");
  archive_write_free(writer);
}

void UnderstateZipSizes(const std::filesystem::path& archive) {
  std::string bytes;
  {
    // The inner block closes this stream before the same path is truncated and rewritten below.
    // The patches keep the length, so the offsets stored in the zip stay valid.
    std::ifstream in(archive, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  // The uncompressed size: at 22 in a local header, at 24 in a central directory one.
  for (auto [signature, offset] :
       {std::pair<std::string_view, std::size_t>{"PK\3\4", 22}, {"PK\1\2", 24}}) {
    for (std::size_t at = bytes.find(signature); at != std::string::npos;
         at = bytes.find(signature, at + 4)) {
      if (at + offset + 4 > bytes.size()) break;
      // Zero stays zero: directories and empty files declare it, and so does a local header whose
      // sizes follow in a data descriptor.
      if (bytes.compare(at + offset, 4, std::string(4, '\0')) == 0) continue;
      // 1000 is 0x03E8, so the low byte E8 comes first. The length is passed because the literal's
      // zero bytes would otherwise cut the string short.
      bytes.replace(at + offset, 4, std::string("\xe8\x03\0\0", 4));  // 1000, little-endian
    }
  }
  std::ofstream(archive, std::ios::binary | std::ios::trunc) << bytes;
}

void WriteDumpdirArchive(const std::filesystem::path& archive,
                         const std::vector<std::uint64_t>& sizes,
                         const std::filesystem::path& scratch) {
  std::filesystem::create_directories(scratch / "d");
  std::ofstream(scratch / "d/f") << "x";
  std::string in = "cd '" + scratch.string() + "' && ";
  // Without the old snapshot file GNU tar makes a full dump, not an increment on an earlier run.
  if (RunShell(in + "rm -f snar && tar --listed-incremental=snar -cf dump.tar d") != 0)
    throw std::runtime_error("GNU tar");
  std::ifstream made(scratch / "dump.tar", std::ios::binary);
  std::string header(512, '\0');
  made.read(header.data(), 512);
  if (header[156] != 'D') throw std::runtime_error("no GNU dumpdir");
  std::string parts;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    // The size in base 256, which GNU tar uses for sizes beyond the octal field.
    header[124] = static_cast<char>(0x80);
    // The field is bytes 124 to 135, big-endian after the marker: k = 0 puts the low byte at 135,
    // k = 7 the high byte at 128, and 125 to 127 become zero. Size 0x0102 gives 01 at 134 and 02
    // at 135. Stopping at k < 8 avoids shifting a 64-bit value by 64 or more.
    for (int k = 0; k < 11; ++k)
      header[135 - k] = k < 8 ? static_cast<char>((sizes[i] >> (8 * k)) & 0xff) : '\0';
    // The checksum is defined with its own field counted as spaces, so they go in before the sum.
    // Afterwards six octal digits and a null replace seven of them, and the last space stays.
    header.replace(148, 8, 8, ' ');
    unsigned sum = 0;
    for (char c : header) sum += static_cast<unsigned char>(c);
    char checksum[8];
    std::snprintf(checksum, sizeof checksum, "%06o", sum);
    header.replace(148, 7, checksum, 7);
    std::ofstream(scratch / ("h" + std::to_string(i)), std::ios::binary) << header;
    parts += "cat h" + std::to_string(i) + "; head -c " + std::to_string(sizes[i]) + " /dev/zero; ";
  }
  // The zeros are piped straight into gzip and never stored uncompressed. No padding is added, so
  // a following header starts on a 512-byte block only if the size is a multiple of 512. The last
  // 1024 bytes are tar's end marker.
  if (RunShell(in + "(" + parts + "head -c 1024 /dev/zero) | gzip -1 > '" + archive.string() +
               "'") != 0)
    throw std::runtime_error("gzip");
}

int RunShell(const std::string& command) {
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

QovaRun RunQovaIn(const std::filesystem::path& directory, const std::vector<std::string>& arguments,
                  unsigned long fileSizeLimit) {
  int out[2], err[2];
  // Close-on-exec drops the pipe ends at execv, while the dup2 copies on 1 and 2 stay open.
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  pid_t child = fork();
  if (child == 0) {
    int input = open("/dev/null", O_RDONLY);
    dup2(input, 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    // 126 means the directory could not be entered and 127 that the program could not be started.
    // _exit skips the exit handlers and stdio buffers copied from the test process.
    if (chdir(directory.c_str()) != 0) _exit(126);
    if (fileSizeLimit != 0) {
      rlimit limit{fileSizeLimit, fileSizeLimit};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    std::vector<char*> argv{const_cast<char*>("qova")};
    for (const std::string& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(QOVA_BINARY, argv.data());
    _exit(127);
  }
  // While the parent holds a write end, read never reports end of file and the loop below would
  // not finish.
  close(out[1]);
  close(err[1]);
  QovaRun run;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&run.Out, &run.Err};
  int open = 2;
  // Both pipes are drained together, so the program cannot block on one full pipe while the parent
  // waits on the other.
  while (open > 0) {
    poll(fds, 2, -1);
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      } else {
        close(fds[i].fd);
        // poll ignores a negative descriptor, so the finished stream drops out while the other
        // goes on.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  waitpid(child, &status, 0);
  run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}
