// The one instance of the program state.
#include "frame/program_state.h"

#include <memory>

ProgramState State;

void ResetProgramState() {
  std::destroy_at(&State);
  std::construct_at(&State);
}
