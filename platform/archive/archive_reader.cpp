// Mod archives read with libarchive. The library is loaded when the first archive is opened,
// not when the program starts: only --install reads archives, and loading libarchive with the
// libraries it needs (libxml2, ICU, nettle, every compression library) at every start would
// cost more than the rest of a start to the main screen.
#include "platform/archive/archive_reader.h"

#include <archive_entry.h>
#include <dlfcn.h>
#include <sys/stat.h>

namespace {

// Large reads keep the per-call costs small beside the decompression itself.
constexpr std::size_t kReadBlockBytes = std::size_t{256} * 1024;

// The libarchive functions the reader calls, each member named and typed as the function.
struct ArchiveLibrary {
  decltype(&::archive_read_new) archive_read_new;
  decltype(&::archive_read_free) archive_read_free;
  decltype(&::archive_read_support_filter_all) archive_read_support_filter_all;
  decltype(&::archive_read_support_format_zip) archive_read_support_format_zip;
  decltype(&::archive_read_support_format_7zip) archive_read_support_format_7zip;
  decltype(&::archive_read_support_format_rar) archive_read_support_format_rar;
  decltype(&::archive_read_support_format_rar5) archive_read_support_format_rar5;
  decltype(&::archive_read_support_format_tar) archive_read_support_format_tar;
  decltype(&::archive_read_support_format_cpio) archive_read_support_format_cpio;
  decltype(&::archive_read_support_format_iso9660) archive_read_support_format_iso9660;
  decltype(&::archive_read_support_format_cab) archive_read_support_format_cab;
  decltype(&::archive_read_support_format_lha) archive_read_support_format_lha;
  decltype(&::archive_read_open_filename) archive_read_open_filename;
  decltype(&::archive_error_string) archive_error_string;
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
         QOVA_FIND(archive_read_support_filter_all) && QOVA_FIND(archive_read_support_format_zip) &&
         QOVA_FIND(archive_read_support_format_7zip) &&
         QOVA_FIND(archive_read_support_format_rar) &&
         QOVA_FIND(archive_read_support_format_rar5) &&
         QOVA_FIND(archive_read_support_format_tar) &&
         QOVA_FIND(archive_read_support_format_cpio) &&
         QOVA_FIND(archive_read_support_format_iso9660) &&
         QOVA_FIND(archive_read_support_format_cab) && QOVA_FIND(archive_read_support_format_lha) &&
         QOVA_FIND(archive_read_open_filename) && QOVA_FIND(archive_error_string) &&
         QOVA_FIND(archive_read_next_header) && QOVA_FIND(archive_read_data_block) &&
         QOVA_FIND(archive_entry_pathname) && QOVA_FIND(archive_entry_hardlink) &&
         QOVA_FIND(archive_entry_filetype) && QOVA_FIND(archive_entry_is_encrypted) &&
         QOVA_FIND(archive_entry_size_is_set) && QOVA_FIND(archive_entry_size) &&
         QOVA_FIND(archive_entry_perm) && QOVA_FIND(archive_entry_mtime_is_set) &&
         QOVA_FIND(archive_entry_mtime) && QOVA_FIND(archive_entry_mtime_nsec);
}

#undef QOVA_FIND

using FormatSupport = int (*)(archive*);
constexpr FormatSupport ArchiveLibrary::*kFormats[] = {
    &ArchiveLibrary::archive_read_support_format_zip,
    &ArchiveLibrary::archive_read_support_format_7zip,
    &ArchiveLibrary::archive_read_support_format_rar,
    &ArchiveLibrary::archive_read_support_format_rar5,
    &ArchiveLibrary::archive_read_support_format_tar,
    &ArchiveLibrary::archive_read_support_format_cpio,
    &ArchiveLibrary::archive_read_support_format_iso9660,
    &ArchiveLibrary::archive_read_support_format_cab,
    &ArchiveLibrary::archive_read_support_format_lha,
};

void NoteError(ArchiveReader& reader) {
  const char* text = Library->archive_error_string(reader.Handle.get());
  reader.Error = text != nullptr ? text : "unreadable archive";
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

bool OpenArchive(ArchiveReader& reader, const std::string& path) {
  reader.Handle.reset();
  reader.Error.clear();
  if (!LoadArchiveLibrary(reader.Error)) return false;
  reader.Handle.reset(Library->archive_read_new());
  if (!reader.Handle) {
    reader.Error = "out of memory";
    return false;
  }
  archive* handle = reader.Handle.get();
  Library->archive_read_support_filter_all(handle);
  // The archive formats proper. Not mtree, whose entries name files elsewhere on this system
  // for their data, nor raw, which takes any compressed file for an archive.
  for (auto support : kFormats) (Library->*support)(handle);
  if (Library->archive_read_open_filename(handle, path.c_str(), kReadBlockBytes) != ARCHIVE_OK) {
    NoteError(reader);
    return false;
  }
  return true;
}

ArchiveStep NextArchiveEntry(ArchiveReader& reader, ArchiveEntryInfo& info) {
  archive_entry* entry = nullptr;
  int status = Library->archive_read_next_header(reader.Handle.get(), &entry);
  if (status == ARCHIVE_EOF) return ArchiveStep::End;
  if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
    NoteError(reader);
    return ArchiveStep::Failed;
  }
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
  return ArchiveStep::Entry;
}

int ReadArchiveBlock(ArchiveReader& reader, const void*& data, std::size_t& size,
                     std::int64_t& offset) {
  la_int64_t at = 0;
  size = 0;
  int status = Library->archive_read_data_block(reader.Handle.get(), &data, &size, &at);
  offset = at;
  if (status == ARCHIVE_EOF) {
    size = 0;
    return 0;
  }
  // A warning while the data is read is a damaged entry (a bad CRC): its bytes are not the
  // ones the archive was made with.
  if (status != ARCHIVE_OK) {
    NoteError(reader);
    return -1;
  }
  return 1;
}
