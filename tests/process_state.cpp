// What /proc says of a process.
#include "tests/process_state.h"

#include <fstream>
#include <string>

char ProcessState(pid_t process) {
  std::ifstream stat("/proc/" + std::to_string(process) + "/stat");
  std::string line;
  if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) return 0;
  // The command name may itself hold ')', so only the last one ends it; a space precedes the
  // state.
  std::size_t state = line.rfind(')') + 2;
  return state < line.size() ? line[state] : '\0';
}

// A zombie, ended but not yet reaped, counts as gone.
bool ProcessExists(pid_t process) {
  char state = ProcessState(process);
  return state != 0 && state != 'Z';
}
