// Ending what a boxed program left behind, found through /proc.
#include "platform/leftover_processes.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/file_descriptor.h"

namespace {

constexpr long kTickNs = 5 * 1000000L;  // how often the ending looks again
constexpr int kRoundsAfterKill = 2000;  // a process that survives SIGKILL this long is given up

// One process as /proc/PID/stat shows it.
struct ProcessEntry {
  pid_t Process = 0;
  pid_t Parent = 0;
  pid_t Session = 0;
  char State = 0;  // 'Z' for one that has ended and waits to be reaped
};

// The entry of the process from its stat file; false when it has gone (or cannot be read).
bool ReadEntry(int proc, const char* name, ProcessEntry& entry) {
  std::string path = std::string(name) + "/stat";
  FileDescriptor stat(openat(proc, path.c_str(), O_RDONLY | O_CLOEXEC));
  char text[512];
  ssize_t got = stat.Valid() ? read(stat.Get(), text, sizeof text - 1) : -1;
  if (got <= 0) return false;
  text[got] = '\0';
  const char* close = std::strrchr(text, ')');  // the name in parentheses may hold anything
  int parent = 0, group = 0, session = 0;
  char state = 0;
  if (close == nullptr ||
      std::sscanf(close + 1, " %c %d %d %d", &state, &parent, &group, &session) != 4)
    return false;
  entry = {static_cast<pid_t>(std::atoi(name)), parent, session, state};
  return true;
}

// Every process there is now.
std::vector<ProcessEntry> AllProcesses() {
  std::vector<ProcessEntry> entries;
  FileDescriptor proc(open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  DirectoryStream stream(proc.Get());
  if (!stream.Valid()) return entries;
  while (const dirent* item = stream.Next()) {
    ProcessEntry entry;
    if (item->d_name[0] >= '1' && item->d_name[0] <= '9' &&
        ReadEntry(proc.Get(), item->d_name, entry))
      entries.push_back(entry);
  }
  return entries;
}

bool Holds(const std::vector<pid_t>& list, pid_t process) {
  return std::find(list.begin(), list.end(), process) != list.end();
}

// The processes to end: the session's, and the descendants of this process's children that
// are not its own (orphans reparented to it), those children included.
std::vector<ProcessEntry> Leftovers(pid_t session, const std::vector<pid_t>& ownChildren) {
  std::vector<ProcessEntry> all = AllProcesses();
  std::vector<pid_t> roots;
  roots.push_back(getpid());
  std::vector<ProcessEntry> found;
  for (bool grew = true; grew;) {  // a closure over the parent links
    grew = false;
    for (const ProcessEntry& entry : all) {
      bool reparented = entry.Parent == getpid() && !Holds(ownChildren, entry.Process);
      bool below = entry.Parent != getpid() && Holds(roots, entry.Parent);
      bool inSession = entry.Session == session && entry.Process != getpid();
      if ((reparented || below || inSession) && !Holds(roots, entry.Process)) {
        roots.push_back(entry.Process);
        found.push_back(entry);
        grew = true;
      }
    }
  }
  return found;
}

// Sleeps a tick, or less when a child ends meanwhile (SIGCHLD, blocked outside the wait).
void SleepATick() {
  sigset_t child, previous;
  sigemptyset(&child);
  sigaddset(&child, SIGCHLD);
  sigprocmask(SIG_BLOCK, &child, &previous);
  sigset_t waiting = previous;
  sigdelset(&waiting, SIGCHLD);
  timespec tick{0, kTickNs};
  siginfo_t info{};
  // The wait's outcome does not matter: the next round looks at /proc again either way.
  (void)sigtimedwait(&child, &info, &tick);
  sigprocmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace

std::vector<pid_t> ChildrenOfThisProcess() {
  std::vector<pid_t> children;
  for (const ProcessEntry& entry : AllProcesses())
    if (entry.Parent == getpid()) children.push_back(entry.Process);
  return children;
}

void EndLeftovers(pid_t session, const std::vector<pid_t>& ownChildren, long long graceMs,
                  long long (*now)()) {
  const long long killAt = now() + graceMs;
  std::vector<pid_t> asked;  // sent SIGTERM already: a trap of it runs once
  for (int roundsKilled = 0; roundsKilled < kRoundsAfterKill;) {
    bool anyLeft = false;
    bool killing = now() >= killAt;
    for (const ProcessEntry& entry : Leftovers(session, ownChildren)) {
      if (entry.Parent == getpid() && entry.State == 'Z') {
        // Reaped here and now; the result is the zombie's status, which nobody needs.
        (void)waitpid(entry.Process, nullptr, WNOHANG);
        continue;
      }
      if (entry.State == 'Z') continue;  // its parent reaps it, or ends and hands it over
      anyLeft = true;
      if (killing) {
        kill(entry.Process, SIGKILL);
      } else if (!Holds(asked, entry.Process)) {
        kill(entry.Process, SIGTERM);
        asked.push_back(entry.Process);
      }
    }
    if (!anyLeft) return;
    if (killing) ++roundsKilled;
    SleepATick();
  }
}
