// The install's record: one small text file in each patch the install makes, naming the files
// it wrote with their sizes and a hash of their contents, so that an update can tell them from
// the player's own files (saves, configs, demos) and from files the player has changed since.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The record's name in the patch directory: an 8.3 name, so DOSBox shows it plainly.
inline constexpr char kInstallRecordName[] = "QOVAINST.LST";

// One file the install wrote: its path in the patch ("/" between directories), its size, and
// its content hash (ContentHash; 0 when it could not be taken as the data came).
struct RecordedFile {
  std::string Path;
  std::uint64_t Size = 0;
  std::uint64_t Hash = 0;
};

// A 64-bit hash of a file's bytes, fed in pieces of any size: the same bytes give the same
// value however they are cut. Not cryptographic: it tells a changed file from the one written.
class ContentHash {
 public:
  void Feed(const void* data, std::size_t size);
  void FeedZeros(std::uint64_t count);  // a hole of a sparse file
  std::uint64_t Value() const;

 private:
  void Word(std::uint64_t word);
  std::uint64_t state_ = 0x9E3779B97F4A7C15ULL;
  std::uint64_t length_ = 0;
  unsigned char pending_[8] = {};
  std::size_t pendingSize_ = 0;
};

// The record's text is a comment naming the archive (RecordHeader), then one line per file,
// "SIZE HASH PATH" (AppendRecordLine), in the order the files were written.
std::string RecordHeader(std::string_view archive);
void AppendRecordLine(std::string& text, std::string_view path, std::uint64_t size,
                      std::uint64_t hash);

// Reads a record's text into its files, sorted by path; false when it is no record (a line
// that is neither a comment nor a file's).
bool ParseRecord(std::string_view text, std::vector<RecordedFile>& files);

// The size and content hash of an open file, read from its start; false with errno set.
bool HashOpenFile(int descriptor, std::uint64_t& size, std::uint64_t& hash);
