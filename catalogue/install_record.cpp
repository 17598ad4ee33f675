// The install's record of the files it wrote.
#include "catalogue/install_record.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

namespace {

// Hashes file contents and writes and parses the text record of installed files. Fed bytes pass
// through an eight-byte pending buffer into a running 64-bit state, and Value folds in the total
// length and the leftover bytes. Changing a constant, a rotation or the line format would make
// existing records stop matching the files they describe.
constexpr std::uint64_t kPrime1 = 0x9E3779B185EBCA87ULL;
constexpr std::uint64_t kPrime2 = 0xC2B2AE3D27D4EB4FULL;
constexpr std::uint64_t kPrime3 = 0x165667B19E3779F9ULL;

// bits must lie between 1 and 63, since a shift by 64 is undefined; the callers use 11, 27 and 31.
std::uint64_t RotateLeft(std::uint64_t value, int bits) {
  return (value << bits) | (value >> (64 - bits));
}

constexpr char kHex[] = "0123456789abcdef";

// Reads a number in the base from the front of text, and the blank after it.
bool TakeNumber(std::string_view& text, int base, std::uint64_t& value) {
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // A number too large for 64 bits fails here, as does one that ends the text without a blank.
  if (error != std::errc() || end == text.data() + text.size() || *end != ' ') return false;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()) + 1);
  return true;
}

}  // namespace

void ContentHash::Word(std::uint64_t word) {
  state_ ^= RotateLeft(word * kPrime2, 31) * kPrime1;
  state_ = RotateLeft(state_, 27) * kPrime1 + kPrime3;
}

void ContentHash::Feed(const void* data, std::size_t size) {
  if (size == 0) return;  // an empty block may come with no data at all
  const auto* bytes = static_cast<const unsigned char*>(data);
  length_ += size;
  // Tops up a word begun by an earlier call, which keeps the value independent of the cuts: 5
  // bytes and then 6 make one word from 5 + 3, with 3 left pending.
  while (pendingSize_ != 0 && pendingSize_ < 8 && size > 0) {
    pending_[pendingSize_++] = *bytes++;
    --size;
  }
  if (pendingSize_ == 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, pending_, 8);
    Word(word);
    pendingSize_ = 0;
  }
  for (; size >= 8; bytes += 8, size -= 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes, 8);
    Word(word);
  }
  // No overrun: if bytes are still pending here, size is 0; otherwise at most 7 remain.
  std::memcpy(pending_ + pendingSize_, bytes, size);
  pendingSize_ += size;
}

void ContentHash::FeedZeros(std::uint64_t count) {
  static constexpr unsigned char kZeros[4096] = {};
  // 10,000 zeros go in as 4096, 4096 and 1808.
  for (; count > 0; count -= std::min<std::uint64_t>(count, sizeof kZeros))
    Feed(kZeros, static_cast<std::size_t>(std::min<std::uint64_t>(count, sizeof kZeros)));
}

std::uint64_t ContentHash::Value() const {
  // Works on a copy of the state, so feeding may go on afterwards.
  std::uint64_t hash = state_ ^ (length_ * kPrime1);
  for (std::size_t i = 0; i < pendingSize_; ++i)
    hash = RotateLeft(hash ^ (pending_[i] * kPrime3), 11) * kPrime1;
  hash ^= hash >> 33;
  hash *= kPrime2;
  hash ^= hash >> 29;
  hash *= kPrime3;
  return hash ^ (hash >> 32);
}

std::string RecordHeader(std::string_view archive) {
  std::string text = "; The files qova installed here from ";
  text.append(archive).append(
      ": size, content hash, name.\r\n"
      "; qova --install ARCHIVE --update replaces them and keeps every other file.\r\n");
  return text;
}

void AppendRecordLine(std::string& text, std::string_view path, std::uint64_t size,
                      std::uint64_t hash) {
  char number[24];
  auto end = std::to_chars(number, number + sizeof number, size).ptr;
  text.append(number, end).append(" ");
  char digits[16];
  // Highest digit first with leading zeros kept: 0x1f becomes 000000000000001f.
  for (int i = 0; i < 16; ++i) digits[i] = kHex[(hash >> (60 - 4 * i)) & 15];
  text.append(digits, 16).append(" ").append(path).append("\r\n");
}

bool ParseRecord(std::string_view text, std::vector<RecordedFile>& files) {
  files.clear();
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty() || line.front() == ';') continue;
    RecordedFile& file = files.emplace_back();
    // The path is all that follows the second blank, so it may hold blanks itself. On false, files
    // keeps the lines taken so far, unsorted.
    if (!TakeNumber(line, 10, file.Size) || !TakeNumber(line, 16, file.Hash) || line.empty())
      return false;
    file.Path.assign(line);
  }
  // ReusableRecord's binary search relies on this order.
  std::sort(files.begin(), files.end(),
            [](const RecordedFile& a, const RecordedFile& b) { return a.Path < b.Path; });
  return true;
}

bool HashOpenFile(int descriptor, std::uint64_t& size, std::uint64_t& hash) {
  ContentHash content;
  struct stat info {};
  if (fstat(descriptor, &info) != 0) return false;
  // A file of the size it has when looked at takes one read of that size, and one more that
  // finds its end.
  std::size_t wanted = static_cast<std::size_t>(std::clamp<off_t>(info.st_size + 1, 1, 1 << 20));
  std::vector<unsigned char> buffer(wanted);
  size = 0;
  for (;;) {
    // Reading by offset ignores the descriptor's own position and leaves it unmoved; size doubles
    // as the next offset, so an interrupted read is simply repeated.
    ssize_t got = pread(descriptor, buffer.data(), buffer.size(), static_cast<off_t>(size));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    content.Feed(buffer.data(), static_cast<std::size_t>(got));
    size += static_cast<std::uint64_t>(got);
    if (static_cast<std::size_t>(got) < buffer.size()) break;  // its end
  }
  hash = content.Value();
  return true;
}
