// Mod archives read with libarchive. The library is loaded when the first archive is opened,
// not when the program starts: only --install reads archives, and loading libarchive with the
// libraries it needs (libxml2, ICU, nettle, every compression library) at every start would
// cost more than the rest of a start to the main screen.
#include "platform/archive/archive_reader.h"

#include <archive.h>
#include <archive_entry.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

namespace {

// Large reads keep the per-call costs small beside the decompression itself.
constexpr std::size_t kReadBlockBytes = std::size_t{256} * 1024;

// The libarchive functions the reader calls, each member named and typed as the function.
struct ArchiveLibrary {
  decltype(&::archive_read_new) archive_read_new;
  decltype(&::archive_read_free) archive_read_free;
  decltype(&::archive_read_support_filter_all) archive_read_support_filter_all;
  decltype(&::archive_read_support_format_zip_seekable) archive_read_support_format_zip_seekable;
  decltype(&::archive_read_support_format_7zip) archive_read_support_format_7zip;
  decltype(&::archive_read_support_format_rar) archive_read_support_format_rar;
  decltype(&::archive_read_support_format_rar5) archive_read_support_format_rar5;
  decltype(&::archive_read_support_format_tar) archive_read_support_format_tar;
  decltype(&::archive_read_support_format_cpio) archive_read_support_format_cpio;
  decltype(&::archive_read_support_format_iso9660) archive_read_support_format_iso9660;
  decltype(&::archive_read_support_format_cab) archive_read_support_format_cab;
  decltype(&::archive_read_support_format_lha) archive_read_support_format_lha;
  decltype(&::archive_read_open_fd) archive_read_open_fd;
  decltype(&::archive_error_string) archive_error_string;
  decltype(&::archive_format) archive_format;
  decltype(&::archive_read_next_header) archive_read_next_header;
  decltype(&::archive_read_data_block) archive_read_data_block;
  decltype(&::archive_entry_pathname) archive_entry_pathname;
  decltype(&::archive_entry_hardlink) archive_entry_hardlink;
  decltype(&::archive_entry_filetype) archive_entry_filetype;
  decltype(&::archive_entry_is_encrypted) archive_entry_is_encrypted;
  decltype(&::archive_entry_size_is_set) archive_entry_size_is_set;
  decltype(&::archive_entry_size) archive_entry_size;
  decltype(&::archive_entry_perm) archive_entry_perm;
  decltype(&::archive_entry_mtime_is_set) archive_entry_mtime_is_set;
  decltype(&::archive_entry_mtime) archive_entry_mtime;
  decltype(&::archive_entry_mtime_nsec) archive_entry_mtime_nsec;
};

// Set once every function of the library is found; the library then stays loaded.
const ArchiveLibrary* Library = nullptr;

template <typename Function>
bool Find(void* handle, const char* name, Function& function, std::string& error) {
  void* found = dlsym(handle, name);
  if (found == nullptr) {
    const char* why = dlerror();
    error = why != nullptr ? why : std::string(name) + " is missing";
    return false;
  }
  function = reinterpret_cast<Function>(found);
  return true;
}

// Looks each member up under its own name.
#define QOVA_FIND(name) Find(handle, #name, functions.name, error)

bool FindAll(void* handle, ArchiveLibrary& functions, std::string& error) {
  return QOVA_FIND(archive_read_new) && QOVA_FIND(archive_read_free) &&
         QOVA_FIND(archive_read_support_filter_all) &&
         QOVA_FIND(archive_read_support_format_zip_seekable) &&
         QOVA_FIND(archive_read_support_format_7zip) &&
         QOVA_FIND(archive_read_support_format_rar) &&
         QOVA_FIND(archive_read_support_format_rar5) &&
         QOVA_FIND(archive_read_support_format_tar) &&
         QOVA_FIND(archive_read_support_format_cpio) &&
         QOVA_FIND(archive_read_support_format_iso9660) &&
         QOVA_FIND(archive_read_support_format_cab) && QOVA_FIND(archive_read_support_format_lha) &&
         QOVA_FIND(archive_read_open_fd) && QOVA_FIND(archive_error_string) &&
         QOVA_FIND(archive_format) && QOVA_FIND(archive_read_next_header) &&
         QOVA_FIND(archive_read_data_block) && QOVA_FIND(archive_entry_pathname) &&
         QOVA_FIND(archive_entry_hardlink) && QOVA_FIND(archive_entry_filetype) &&
         QOVA_FIND(archive_entry_is_encrypted) && QOVA_FIND(archive_entry_size_is_set) &&
         QOVA_FIND(archive_entry_size) && QOVA_FIND(archive_entry_perm) &&
         QOVA_FIND(archive_entry_mtime_is_set) && QOVA_FIND(archive_entry_mtime) &&
         QOVA_FIND(archive_entry_mtime_nsec);
}

#undef QOVA_FIND

using FormatSupport = int (*)(archive*);
constexpr FormatSupport ArchiveLibrary::*kFormats[] = {
    // Zips by their central directory only: the streaming reader, which libarchive would
    // take for a zip whose central directory is missing or cut, never sees the links and
    // modes that only the central directory holds.
    &ArchiveLibrary::archive_read_support_format_zip_seekable,
    &ArchiveLibrary::archive_read_support_format_7zip,
    &ArchiveLibrary::archive_read_support_format_rar,
    &ArchiveLibrary::archive_read_support_format_rar5,
    &ArchiveLibrary::archive_read_support_format_tar,
    &ArchiveLibrary::archive_read_support_format_cpio,
    &ArchiveLibrary::archive_read_support_format_iso9660,
    &ArchiveLibrary::archive_read_support_format_cab,
    &ArchiveLibrary::archive_read_support_format_lha,
};

bool NoteError(ArchiveReader& reader, ArchiveFailure failure) {
  const char* text = Library->archive_error_string(reader.Handle.get());
  reader.Error = text != nullptr ? text : "unreadable archive";
  // Some of libarchive's messages end in a line end.
  while (!reader.Error.empty() && std::isspace(static_cast<unsigned char>(reader.Error.back())))
    reader.Error.pop_back();
  reader.Failure = failure;
  return false;
}

bool Refuse(ArchiveReader& reader, ArchiveFailure failure, std::string why) {
  reader.Error = std::move(why);
  reader.Failure = failure;
  return false;
}

// Counts data against the limit; false (OverLimit) once the limit is passed.
bool Count(ArchiveReader& reader, std::uint64_t bytes) {
  if (bytes > reader.MaxBytes - reader.DataBytes)
    return Refuse(reader, ArchiveFailure::OverLimit,
                  "more than " + std::to_string(reader.MaxBytes) + " bytes of data");
  reader.DataBytes += bytes;
  return true;
}

// Skips what is left of the current entry's data, counting it: by seeking where the format
// can (the declared size counts then), else block by block, asking the stop signal between.
bool SkipRest(ArchiveReader& reader) {
  if (reader.EntryEnded) return true;
  if (reader.SeeksOverData && !reader.EntryStarted) {
    reader.EntryEnded = true;
    return Count(reader, static_cast<std::uint64_t>(reader.EntrySize));
  }
  const void* data = nullptr;
  std::size_t size = 0;
  std::int64_t offset = 0;
  int status = 1;
  while (status > 0) status = ReadArchiveBlock(reader, data, size, offset);
  return status == 0;
}

// True for a file that begins as a zip does.
bool StartsAsZip(int descriptor) {
  char head[4] = {};
  return pread(descriptor, head, sizeof head, 0) == sizeof head &&
         std::memcmp(head, "PK\3\4", sizeof head) == 0;
}

ArchiveEntryType TypeOf(archive_entry* entry) {
  // A hard link is a regular file whose data is another entry's: told by its link target.
  if (Library->archive_entry_hardlink(entry) != nullptr) return ArchiveEntryType::Hardlink;
  switch (Library->archive_entry_filetype(entry)) {
    case AE_IFREG: return ArchiveEntryType::File;
    case AE_IFDIR: return ArchiveEntryType::Directory;
    case AE_IFLNK: return ArchiveEntryType::Symlink;
    case AE_IFCHR:
    case AE_IFBLK: return ArchiveEntryType::Device;
    case AE_IFIFO: return ArchiveEntryType::Fifo;
    case AE_IFSOCK: return ArchiveEntryType::Socket;
    default: return ArchiveEntryType::Other;
  }
}

}  // namespace

bool LoadArchiveLibrary(std::string& error, const char* soname) {
  if (Library != nullptr) return true;
  void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    error = why != nullptr ? why : std::string(soname) + " cannot be loaded";
    return false;
  }
  static ArchiveLibrary functions{};
  if (!FindAll(handle, functions, error)) {
    dlclose(handle);
    return false;
  }
  Library = &functions;
  return true;
}

void ArchiveReader::Closer::operator()(archive* handle) const {
  Library->archive_read_free(handle);
}

FileDescriptor OpenArchiveFile(const std::string& path, std::string& error) {
  // The archive is the user's file, wherever it is (only what is written stays beneath the
  // game directory); non-blocking, so that a FIFO under the name cannot hold the open up.
  FileDescriptor file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat info {};
  if (!file.Valid() || fstat(file.Get(), &info) != 0) {
    error = std::string("cannot be read: ") + std::strerror(errno);
    return FileDescriptor();
  }
  if (!S_ISREG(info.st_mode)) {
    error =
        "refused: it is not a regular file (a pipe or a device cannot be read twice); save it "
        "to a file first";
    return FileDescriptor();
  }
  return file;
}

bool OpenArchive(ArchiveReader& reader, const FileDescriptor& file) {
  reader.Handle.reset();
  reader.Error.clear();
  reader.Failure = ArchiveFailure::None;
  reader.DataBytes = 0;
  reader.SeeksOverData = false;
  reader.EntryEnded = true;
  if (!LoadArchiveLibrary(reader.Error))
    return Refuse(reader, ArchiveFailure::Unreadable, reader.Error);
  if (lseek(file.Get(), 0, SEEK_SET) != 0)
    return Refuse(reader, ArchiveFailure::Unreadable, std::strerror(errno));
  reader.Handle.reset(Library->archive_read_new());
  if (!reader.Handle) return Refuse(reader, ArchiveFailure::Unreadable, "out of memory");
  archive* handle = reader.Handle.get();
  Library->archive_read_support_filter_all(handle);
  // The archive formats proper. Not mtree, whose entries name files elsewhere on this system
  // for their data, nor raw, which takes any compressed file for an archive.
  for (auto support : kFormats) (Library->*support)(handle);
  if (Library->archive_read_open_fd(handle, file.Get(), kReadBlockBytes) == ARCHIVE_OK) return true;
  if (!StartsAsZip(file.Get())) return NoteError(reader, ArchiveFailure::Unreadable);
  NoteError(reader, ArchiveFailure::Damaged);
  return Refuse(reader, ArchiveFailure::Damaged,
                "a zip whose central directory is missing or cut short (" + reader.Error + ")");
}

namespace {

// The entry's header as the reader tells it.
void TakeHeader(archive_entry* entry, ArchiveEntryInfo& info) {
  const char* name = Library->archive_entry_pathname(entry);
  info.Name = name != nullptr ? name : "";
  info.Type = TypeOf(entry);
  info.Encrypted = Library->archive_entry_is_encrypted(entry) != 0;
  info.SizeDeclared = Library->archive_entry_size_is_set(entry) != 0;
  info.Size = info.SizeDeclared ? Library->archive_entry_size(entry) : 0;
  info.Mode = static_cast<unsigned>(Library->archive_entry_perm(entry));
  info.TimeDeclared = Library->archive_entry_mtime_is_set(entry) != 0;
  info.ModifiedAt = {};
  if (info.TimeDeclared) {
    info.ModifiedAt.tv_sec = Library->archive_entry_mtime(entry);
    info.ModifiedAt.tv_nsec = Library->archive_entry_mtime_nsec(entry);
  }
}

}  // namespace

ArchiveStep NextArchiveEntry(ArchiveReader& reader, ArchiveEntryInfo& info) {
  if (!SkipRest(reader)) return ArchiveStep::Failed;
  archive_entry* entry = nullptr;
  int status = Library->archive_read_next_header(reader.Handle.get(), &entry);
  if (status == ARCHIVE_EOF) return ArchiveStep::End;
  if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
    NoteError(reader, ArchiveFailure::Damaged);
    return ArchiveStep::Failed;
  }
  TakeHeader(entry, info);
  reader.SeeksOverData = (Library->archive_format(reader.Handle.get()) &
                          ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_ZIP;
  reader.EntrySize = info.Size > 0 ? info.Size : 0;
  reader.EntryStarted = false;
  reader.EntryEnded = false;
  // A size declared beyond what is left of the limit is refused before any of it is read.
  if (static_cast<std::uint64_t>(reader.EntrySize) > reader.MaxBytes - reader.DataBytes) {
    Refuse(reader, ArchiveFailure::DeclaredOverLimit,
           "entry " + info.Name + " declares " + std::to_string(reader.EntrySize) + " bytes");
    return ArchiveStep::Failed;
  }
  return ArchiveStep::Entry;
}

int ReadArchiveBlock(ArchiveReader& reader, const void*& data, std::size_t& size,
                     std::int64_t& offset) {
  la_int64_t at = 0;
  size = 0;
  if (reader.EntryEnded) return 0;
  if (reader.StopSignal != nullptr && reader.StopSignal() != 0) {
    Refuse(reader, ArchiveFailure::Stopped, "stopped");
    return -1;
  }
  reader.EntryStarted = true;
  int status = Library->archive_read_data_block(reader.Handle.get(), &data, &size, &at);
  offset = at;
  if (status == ARCHIVE_EOF) {
    size = 0;
    reader.EntryEnded = true;
    return 0;
  }
  // A warning while the data is read is a damaged entry (a bad CRC): its bytes are not the
  // ones the archive was made with.
  if (status != ARCHIVE_OK) {
    NoteError(reader, ArchiveFailure::Damaged);
    return -1;
  }
  return Count(reader, size) ? 1 : -1;
}
