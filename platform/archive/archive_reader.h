// This folder holds the archives: the archive reader over libarchive, loaded when first
// needed, and the unpack directory an archive's entries are written into beneath the game
// directory before one rename puts them in place.
//
// Reading mod archives with libarchive: every format it reads (zip, 7z, rar, tar with any
// compression, ...), one entry at a time, each entry's data streamed block by block, so no
// archive is ever held in memory whatever its size. libarchive is loaded (dlopen) when it is
// first needed; the program does not link it.
#pragma once

#include <archive.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

// What an archive entry is on disk once unpacked.
enum class ArchiveEntryType { File, Directory, Symlink, Hardlink, Device, Fifo, Socket, Other };

struct ArchiveEntryInfo {
  std::string Name;  // as the archive spells it
  ArchiveEntryType Type = ArchiveEntryType::Other;
  bool Encrypted = false;
  bool SizeDeclared = false;
  std::int64_t Size = 0;  // the declared size of the data (0 when none is declared)
  unsigned Mode = 0;      // the permission bits the archive gives
  bool TimeDeclared = false;
  timespec ModifiedAt{};
};

// The library's name as Debian's libarchive13 installs it.
inline constexpr char kArchiveLibrary[] = "libarchive.so.13";

// Loads libarchive and finds the functions the reader calls, once; later calls answer at
// once. False with error set to the loader's reason when it cannot (the library is missing,
// or too old to have one of them). soname is the library's file name.
bool LoadArchiveLibrary(std::string& error, const char* soname = kArchiveLibrary);

// An open archive; closed when it goes out of scope.
struct ArchiveReader {
  struct Closer {
    void operator()(archive* handle) const;
  };
  std::unique_ptr<archive, Closer> Handle;
  std::string Error;  // what went wrong last, as libarchive tells it
};

// Opens the archive file for reading from its start, loading libarchive first; false with
// reader.Error set when the library cannot be loaded, the file cannot be opened or it is in no
// format libarchive reads.
bool OpenArchive(ArchiveReader& reader, const std::string& path);

enum class ArchiveStep { Entry, End, Failed };

// Reads the next entry's header; its data is skipped unless read before the next call.
ArchiveStep NextArchiveEntry(ArchiveReader& reader, ArchiveEntryInfo& info);

// The current entry's data: the next block of it, left in data and size, and where in the file
// it goes (offset: a sparse entry skips its holes). 0 at the end of the entry, 1 for a block,
// -1 on failure (reader.Error set).
int ReadArchiveBlock(ArchiveReader& reader, const void*& data, std::size_t& size,
                     std::int64_t& offset);
