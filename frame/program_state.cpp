// The one instance of the program state.
#include "frame/program_state.h"

ProgramState State;
