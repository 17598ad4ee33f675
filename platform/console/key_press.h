// A key as the console hands it to the program.
#pragma once

#include <cstdint>

// One key as the keyboard delivers it: a character code, or an extended key (arrows,
// function keys) that has no character code and is known by its PC extended code.
struct KeyPress {
  std::uint8_t Code = 0;
  bool Extended = false;
  // The key came in a paste (between the terminal's bracketed-paste marks): it is text, not
  // a command.
  bool Pasted = false;
};
