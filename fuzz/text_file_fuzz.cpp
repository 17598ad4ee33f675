// The text reader on arbitrary file bytes. Besides not crashing it must hold:
// - the lines are the file's lines as a plain reading gives them: up to the first Ctrl-Z,
//   ended by CR, CR LF or a lone LF, each cut to the capacity it is read into;
// - no line holds a line end, and none is longer than its capacity;
// - written to the screen and drawn, the lines reach the terminal as glyphs and the
//   renderer's own sequences and cursor moves only: no raw control byte of the file.
// Input: byte 0 picks the capacities; the rest is the file.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/flush.h"
#include "platform/console/console.h"
#include "platform/console/renderer.h"
#include "platform/files/text_file.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  fprintf(stderr, "text reader: %s\n", what);
  std::abort();
}

// The file's lines as a plain reading gives them, each cut to its capacity.
std::vector<std::string> PlainLines(std::string_view bytes, const std::vector<std::size_t>& caps) {
  bytes = bytes.substr(0, bytes.find('\x1a'));
  std::vector<std::string> lines;
  while (!bytes.empty()) {
    std::size_t end = bytes.find_first_of("\r\n");
    std::string line(bytes.substr(0, end));
    line.resize(std::min(line.size(), caps[lines.size() % caps.size()]));
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    std::size_t next = end + (bytes.substr(end, 2) == "\r\n" ? 2 : 1);
    bytes.remove_prefix(next);
  }
  return lines;
}

// Strips the sequences a renderer writes (CSI, and ESC with one more byte for the others);
// what is left must be text and the renderer's own cursor moves (CR, LF, BS).
bool HasRawControlByte(std::string_view out) {
  for (std::size_t i = 0; i < out.size(); ++i) {
    auto byte = static_cast<unsigned char>(out[i]);
    if (byte == 0x1b && i + 1 < out.size() && out[i + 1] == '[') {
      for (i += 2; i < out.size() && !(out[i] >= 0x40 && out[i] <= 0x7e); ++i) {}
    } else if (byte == 0x1b) {
      ++i;
      while (i < out.size() && out[i] >= 0x20 && out[i] <= 0x2f) ++i;  // ESC ( B ...
    } else if ((byte < 0x20 && byte != '\r' && byte != '\n' && byte != '\b') || byte == 0x7f) {
      return true;
    }
  }
  return false;
}

void NoPresent() {}
std::optional<KeyPress> NoKey() { return std::nullopt; }
void NoPause(int) {}
void NoBell() {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The file goes into a scratch directory, the current one while it is read (the fuzzer's
  // own paths are relative to the directory it was started in).
  static const std::string kScratch = [] {
    char directory[] = "/tmp/qova-text-fuzz-XXXXXX";
    if (mkdtemp(directory) == nullptr) Fail("no scratch directory");
    return std::string(directory);
  }();
  static const int kStartDirectory = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (size == 0) return 0;
  static constexpr std::size_t kCapacities[4] = {8, 60, 79, 255};
  std::vector<std::size_t> caps = {kCapacities[data[0] & 3], kCapacities[(data[0] >> 2) & 3]};
  std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  if (chdir(kScratch.c_str()) != 0) Fail("cannot enter the scratch directory");
  FILE* out = fopen("FUZZ.TXT", "wb");
  if (out == nullptr || fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() ||
      fclose(out) != 0)
    Fail("cannot write the file");

  std::vector<std::string> lines;
  TextFile file;
  OpenTextFile(file, "fuzz.txt");
  while (!TextFileAtEnd(file) && lines.size() < bytes.size() + 1) {
    std::size_t capacity = caps[lines.size() % caps.size()];
    std::vector<char> text(capacity);
    std::size_t length = 0;
    ReadTextLine(file, text.data(), capacity, length);
    if (length > capacity) Fail("a line beyond its capacity");
    lines.emplace_back(text.data(), length);
    if (lines.back().find_first_of("\r\n\x1a") != std::string::npos) Fail("a line end in a line");
  }
  CloseTextFile(file);
  // Decoded, the same lines come in, none longer than read as bytes and none holding a line end.
  OpenTextFile(file, "fuzz.txt");
  for (std::size_t n = 0; n < lines.size(); ++n) {
    std::size_t capacity = caps[n % caps.size()];
    std::vector<char> text(capacity);
    std::vector<char> scratch(capacity);
    std::size_t length = 0;
    ReadDecodedLine(file, text.data(), scratch.data(), capacity, length);
    if (length > capacity || length > lines[n].size()) Fail("a decoded line too long");
    if (std::string_view(text.data(), length).find_first_of("\r\n\x1a") != std::string_view::npos)
      Fail("a line end in a decoded line");
  }
  CloseTextFile(file);
  if (fchdir(kStartDirectory) != 0) Fail("cannot go back");
  if (lines != PlainLines(bytes, caps)) Fail("not the file's lines");

  StartConsole(ConsoleHost{NoPresent, NoKey, NoPause, NoBell, NoPresent, NoPresent});
  Renderer renderer;
  StartRenderer(renderer, AnsiTerminalCaps());
  int row = 1;
  for (const std::string& line : lines) {
    MoveCursor(1, row);
    WriteText(line);
    row = row % kScreenRows + 1;
  }
  if (HasRawControlByte(FlushScreen(renderer))) Fail("a raw control byte to the terminal");
  return 0;
}
