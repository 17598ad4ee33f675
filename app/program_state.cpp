// The one instance of the program state.
#include "app/program_state.h"

ProgramState State;
