// Archives made at test time: with libarchive's write API, any entry list (hostile names,
// links, devices, FIFOs), and with Debian's zip, 7z and bsdtar from a directory tree, as mod
// archives are made in the wild.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// One entry: kind 'f' file (Data its bytes), 'd' directory, 'l' symbolic link and 'h' hard
// link (Data the target), 'c' character device, 'p' FIFO.
struct TestMember {
  char Kind = 'f';
  std::string Name;
  std::string Data;
};

// Writes an archive with libarchive: format by libarchive's name ("zip", "pax", "ustar",
// "7zip", ...), filter "" or by name ("gzip", "xz", ...).
void WriteTestArchive(const std::filesystem::path& path, std::string_view format,
                      std::string_view filter, const std::vector<TestMember>& members);

// Rewrites a zip's headers to declare 1000 bytes for every entry that has data, however much
// it holds: an archive bomb that lies about its size.
void UnderstateZipSizes(const std::filesystem::path& archive);

// Writes a tar.gz of GNU dumpdirs, one per size: the header of the directory entry GNU tar
// writes with --listed-incremental, its size field set to the size, followed by that much
// data (zeros), which a reader skips, since the entry is a directory. scratch is a directory
// for GNU tar's run.
void WriteDumpdirArchive(const std::filesystem::path& archive,
                         const std::vector<std::uint64_t>& sizes,
                         const std::filesystem::path& scratch);

// Runs a shell command line; its exit status.
int RunShell(const std::string& command);

// A run of the built program: its exit status (128 + signal when a signal ended it) and what it
// wrote on stdout and stderr (both pipes).
struct QovaRun {
  int Status = -1;
  std::string Out;
  std::string Err;
};

// Runs the built program in a directory with these arguments, stdin from /dev/null; with a
// file size limit (bytes, 0 for none) every write beyond it fails as on a full disk.
QovaRun RunQovaIn(const std::filesystem::path& directory, const std::vector<std::string>& arguments,
                  unsigned long fileSizeLimit = 0);
