// Mod archives read with libarchive.
#include "platform/archive_reader.h"

#include <archive_entry.h>
#include <sys/stat.h>

namespace {

// Large reads keep the per-call costs small beside the decompression itself.
constexpr std::size_t kReadBlockBytes = std::size_t{256} * 1024;

// OpenArchive calls these one by one on a fresh handle; a format that is not in the table is not
// recognised when the file is opened.
constexpr int (*kFormats[])(archive*) = {
    archive_read_support_format_zip,     archive_read_support_format_7zip,
    archive_read_support_format_rar,     archive_read_support_format_rar5,
    archive_read_support_format_tar,     archive_read_support_format_cpio,
    archive_read_support_format_iso9660, archive_read_support_format_cab,
    archive_read_support_format_lha,
};

// Call this right after the libarchive call that failed, while the handle is still there: the text
// belongs to the handle and may be null. The copy in Error outlives it.
void NoteError(ArchiveReader& reader) {
  const char* text = archive_error_string(reader.Handle.get());
  reader.Error = text != nullptr ? text : "unreadable archive";
}

ArchiveEntryType TypeOf(archive_entry* entry) {
  // A hard link is a regular file whose data is another entry's: told by its link target.
  if (archive_entry_hardlink(entry) != nullptr) return ArchiveEntryType::Hardlink;
  // An entry with no file type set gives 0 here and so ends as Other.
  switch (archive_entry_filetype(entry)) {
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

bool OpenArchive(ArchiveReader& reader, const std::string& path) {
  // Resetting frees the handle of an earlier archive, so one reader can open several in turn.
  reader.Handle.reset(archive_read_new());
  reader.Error.clear();
  if (!reader.Handle) {
    reader.Error = "out of memory";
    return false;
  }
  archive* handle = reader.Handle.get();
  // Filters and formats have to be registered before the open call, which is where libarchive
  // starts to detect them.
  archive_read_support_filter_all(handle);
  // The archive formats proper. Not mtree, whose entries name files elsewhere on this system
  // for their data, nor raw, which takes any compressed file for an archive.
  for (auto support : kFormats) support(handle);
  if (archive_read_open_filename(handle, path.c_str(), kReadBlockBytes) != ARCHIVE_OK) {
    NoteError(reader);
    return false;
  }
  return true;
}

ArchiveStep NextArchiveEntry(ArchiveReader& reader, ArchiveEntryInfo& info) {
  archive_entry* entry = nullptr;
  // Data of the current entry not read yet is skipped by libarchive here. The entry it hands out
  // belongs to the handle and is reused by the next call, so all that is needed is copied into
  // info.
  int status = archive_read_next_header(reader.Handle.get(), &entry);
  if (status == ARCHIVE_EOF) return ArchiveStep::End;
  // A warning still leaves a usable header, so only the graver statuses end the pass.
  if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
    NoteError(reader);
    return ArchiveStep::Failed;
  }
  // The name is null when libarchive cannot convert it to the current locale; the caller then gets
  // an empty one.
  const char* name = archive_entry_pathname(entry);
  info.Name = name != nullptr ? name : "";
  info.Type = TypeOf(entry);
  info.Encrypted = archive_entry_is_encrypted(entry) != 0;
  info.SizeDeclared = archive_entry_size_is_set(entry) != 0;
  info.Size = info.SizeDeclared ? archive_entry_size(entry) : 0;
  info.Mode = static_cast<unsigned>(archive_entry_perm(entry));
  info.TimeDeclared = archive_entry_mtime_is_set(entry) != 0;
  // Cleared first, since a caller may pass the same info for entry after entry and an undeclared
  // time must not keep the last one's.
  info.ModifiedAt = {};
  if (info.TimeDeclared) {
    info.ModifiedAt.tv_sec = archive_entry_mtime(entry);
    info.ModifiedAt.tv_nsec = archive_entry_mtime_nsec(entry);
  }
  return ArchiveStep::Entry;
}

// The block is not copied: data points into libarchive's own buffer, good only until the next call
// that reads from this handle.
int ReadArchiveBlock(ArchiveReader& reader, const void*& data, std::size_t& size,
                     std::int64_t& offset) {
  la_int64_t at = 0;
  size = 0;
  int status = archive_read_data_block(reader.Handle.get(), &data, &size, &at);
  offset = at;
  if (status == ARCHIVE_EOF) {
    size = 0;
    return 0;
  }
  if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
    NoteError(reader);
    return -1;
  }
  return 1;
}
