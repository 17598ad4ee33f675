// Text files, the one reader and writer every file of the program goes through (quake_c.dat,
// QUAKE_C.INF, temp.txt). Names are DOS names ("\" separates directories) relative to the
// current directory and matched without regard to case.
//
// Reading: a line ends at CR (an LF right after it belongs to the line end) or at a lone LF;
// a Ctrl-Z ends the file; a line longer than the text it is read into keeps its first
// characters and the rest is skipped in constant memory. Only regular files are read (a FIFO,
// device or socket under the name fails as access denied), and at most 16 MiB of each.
// The files people write themselves are read decoded: a line written as UTF-8 comes in as code
// page 437 (ReadDecodedLine).
// Writing: lines end in CR LF; a file is replaced by writing a new file beside it and renaming
// it over the old one, so a failed write leaves the old file as it was.
// Every operation tests its outcome at once; a failure ends the program with a one-line
// report of the error number and that number as exit code (2 file not found, 3 path not
// found, 5 access denied, others mapped from the host's errors).
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string_view>

#include "platform/files/fixed_text.h"

struct TextFile {
  int Descriptor = -1;
  unsigned char Buffer[512];
  std::size_t Position = 0;   // next unread byte in Buffer
  std::size_t Filled = 0;     // bytes in Buffer
  std::size_t BytesRead = 0;  // from the file so far
  bool Ended = false;         // end of file or Ctrl-Z reached
};

// Opens a text file for reading.
void OpenTextFile(TextFile& file, std::string_view name);

// Reads an open file from its start (the text file then owns the descriptor).
void ReadTextFileFrom(TextFile& file, int descriptor);

// True when nothing more can be read.
bool TextFileAtEnd(TextFile& file);

// Reads one line into a text of the given capacity; the rest of a longer line is skipped.
// At the end of the file the text becomes empty.
void ReadTextLine(TextFile& file, char* text, std::size_t capacity, std::size_t& length);
template <std::size_t Capacity>
void ReadTextLine(TextFile& file, FixedText<Capacity>& line) {
  char chars[Capacity];
  std::size_t length = 0;
  ReadTextLine(file, chars, Capacity, length);
  line.Assign(std::string_view(chars, length));
}

// Reads one line as ReadTextLine does, decoded for the files people write, QUAKE_C.INF and
// quake_c.dat: a line that is well-formed UTF-8 and holds a character of more than one byte is
// read as UTF-8, each character as the code page 437 byte that shows it ('?' where none does;
// a byte order mark at its start is dropped), and the capacity counts characters; any other
// line is read as code page 437 bytes. `scratch` has room for capacity bytes too.
void ReadDecodedLine(TextFile& file, char* text, char* scratch, std::size_t capacity,
                     std::size_t& length);
template <std::size_t Capacity>
void ReadDecodedLine(TextFile& file, FixedText<Capacity>& line) {
  char chars[Capacity];
  char scratch[Capacity];
  std::size_t length = 0;
  ReadDecodedLine(file, chars, scratch, Capacity, length);
  line.Assign(std::string_view(chars, length));
}

void CloseTextFile(TextFile& file);

// Creates or replaces a text file holding the given lines, each ended by CR LF.
void WriteTextFile(std::string_view name, std::initializer_list<std::string_view> lines);

// The DOS error number for a host error (errno).
int DosErrorNumber(int hostError);

// The fatal stop for a failed file operation: the report at the cursor, then the end of the
// program with the error number as exit code (the end carries the host's error and the file,
// when given, for a report elsewhere).
[[noreturn]] void FailFileOperation(int hostError, std::string_view file = {});

// Stops the program when no file can be made in the game directory (the current one): one
// line at the cursor naming the directory and the reason, then the end with the error number.
void RequireWritableGameDirectory();
