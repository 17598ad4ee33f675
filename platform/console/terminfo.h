// The terminal description: loading it, its capabilities by name, and filling in the
// parameterised ones. Every look-up in the terminfo database goes through here.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Loads the description TERM names for the terminal on the descriptor; false when terminfo
// does not know it (then none of the look-ups below finds anything).
bool LoadTerminfo(int descriptor);

// Loads the description of a named terminal type (for the tests and benchmarks).
bool LoadTerminfoOf(const char* type, int descriptor);

// Drops the loaded description.
void UnloadTerminfo();

// A string capability as the database has it, nullptr when the terminal has none.
const char* TerminfoRaw(const char* name);

// A string capability without its "$<n>" padding delays, which no terminal of today needs;
// empty when the terminal has none.
std::string TerminfoString(const char* name);

// A numeric capability, -1 when absent; a flag, false when absent.
int TerminfoNumber(const char* name);
bool TerminfoFlag(const char* name);

// A parameterised capability filled in, appended to out. The common ECMA-48 forms of cursor
// motion ("\033[%i%p1%d;%p2%dH" and the like) are filled in directly; any other goes through
// the terminfo interpreter.
void AppendFormatted(std::string& out, std::string_view pattern, int first);
void AppendFormatted(std::string& out, std::string_view pattern, int first, int second);
std::string Formatted(std::string_view pattern, int first);
std::string Formatted(std::string_view pattern, int first, int second);

// The room EcmaSequence needs.
constexpr std::size_t kEcmaSequenceRoom = 32;

// Writes an ECMA-48 control sequence into text: "\033[", the first number, ";" and the second
// when that is not 0, and the final byte ("\033[5;10H"); the numbers are from 0. Returns its
// length. The renderer writes the cursor motions of ECMA-48 terminals with it, without the
// terminfo interpreter.
std::size_t EcmaSequence(char* text, int first, int second, char final);
