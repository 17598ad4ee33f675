// This folder holds the archives: the archive reader over libarchive, loaded when first
// needed, and the unpack directory an archive's entries are written into beneath the game
// directory before one rename puts them in place.
//
// Reading mod archives with libarchive: every format it reads (zip, 7z, rar, tar with any
// compression, ...), one entry at a time, each entry's data streamed block by block, so no
// archive is ever held in memory whatever its size. libarchive is loaded (dlopen) when it is
// first needed; the program does not link it, and nothing of its own header shows here.
//
// An archive file is opened once and every pass reads that one descriptor from its start, so
// a file put in its place meanwhile is never read. Every entry's data counts against a limit,
// the data of entries the reader skips (directories with data, unknown types) as much as the
// data a caller reads, and the reader asks a stop signal between blocks, so that a single huge
// entry neither escapes the limit nor holds up an ending signal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

#include "platform/files/file_descriptor.h"

struct archive;  // libarchive's handle, known to the reader's source file only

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

// Why the last step of a reader failed.
enum class ArchiveFailure {
  None,
  Unreadable,         // in no format the reader reads
  Damaged,            // damaged or cut short (Error says how)
  OverLimit,          // the data of the entries so far is more than MaxBytes
  DeclaredOverLimit,  // an entry declares more data than is left of MaxBytes
  Stopped,            // StopSignal asked to stop
};

// An archive being read; libarchive's handle is freed when it goes out of scope. MaxBytes and
// StopSignal are the caller's, set before OpenArchive; the rest is the reader's own.
struct ArchiveReader {
  struct Closer {
    void operator()(archive* handle) const;
  };
  std::uint64_t MaxBytes = UINT64_MAX;  // the most data of all entries together
  int (*StopSignal)() = nullptr;        // asked between blocks: non-zero to stop
  std::unique_ptr<archive, Closer> Handle;
  std::string Error;  // what went wrong last, as libarchive tells it
  ArchiveFailure Failure = ArchiveFailure::None;
  std::uint64_t DataBytes = 0;  // the data of every entry so far, read or skipped
  // A zip, whose entries the seekable reader skips by seeking, without inflating them.
  bool SeeksOverData = false;
  std::int64_t EntrySize = 0;  // the current entry's declared size
  bool EntryStarted = false;   // a block of the current entry was read
  bool EntryEnded = true;      // the current entry's data was read to its end
};

// Opens an archive file for reading: a regular file (a pipe or a device cannot be read again
// from its start), never blocking on a FIFO. An invalid descriptor with error set otherwise.
FileDescriptor OpenArchiveFile(const std::string& path, std::string& error);

// Starts reading the open archive file from its start, loading libarchive first; false with
// reader.Error and reader.Failure set when the library cannot be loaded or the file is in no
// format the reader reads. Zips are read by their central directory alone, so a zip whose
// central directory is missing or cut short is refused as damaged.
bool OpenArchive(ArchiveReader& reader, const FileDescriptor& file);

enum class ArchiveStep { Entry, End, Failed };

// Reads the next entry's header; the data of the current one not read yet is skipped (and
// counted). Failed (reader.Failure set) when the archive is damaged, the limit is passed, by
// the data skipped or by the size the next entry declares, or the stop signal asks to stop.
ArchiveStep NextArchiveEntry(ArchiveReader& reader, ArchiveEntryInfo& info);

// The current entry's data: the next block of it, left in data and size, and where in the file
// it goes (offset: a sparse entry skips its holes). 0 at the end of the entry, 1 for a block,
// -1 on failure (reader.Failure and reader.Error set), the limit and the stop signal included.
int ReadArchiveBlock(ArchiveReader& reader, const void*& data, std::size_t& size,
                     std::int64_t& offset);
