// Ending what a boxed program left behind, found through /proc.
#include "platform/process/leftover_processes.h"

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

#include "platform/files/file_descriptor.h"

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

// Adds the numbers in a /proc children file ("12 34 ") to the list.
void AddChildrenListed(int task, const char* thread, std::vector<pid_t>& children) {
  std::string path = std::string(thread) + "/children";
  FileDescriptor file(openat(task, path.c_str(), O_RDONLY | O_CLOEXEC));
  std::string text;
  char block[512];
  for (ssize_t got; file.Valid() && (got = read(file.Get(), block, sizeof block)) > 0;)
    text.append(block, static_cast<std::size_t>(got));
  for (const char* at = text.c_str(); *at != '\0';) {
    char* end = nullptr;
    long child = std::strtol(at, &end, 10);
    if (end == at) break;
    children.push_back(static_cast<pid_t>(child));
    at = end;
  }
}

// The children of the process, by each of its threads' children file (none when it has gone).
std::vector<pid_t> ChildrenOf(pid_t process) {
  std::vector<pid_t> children;
  std::string path = "/proc/" + std::to_string(process) + "/task";
  FileDescriptor task(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  DirectoryStream threads(task.Get());
  if (!threads.Valid()) return children;
  while (const dirent* thread = threads.Next())
    if (thread->d_name[0] != '.') AddChildrenListed(task.Get(), thread->d_name, children);
  return children;
}

// The entry of one process; false when it has gone.
bool EntryOf(pid_t process, ProcessEntry& entry) {
  FileDescriptor proc(open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return proc.Valid() && ReadEntry(proc.Get(), std::to_string(process).c_str(), entry);
}

// The processes to end: the descendants of this process's children that are not its own
// (orphans reparented to it), those children included. As a subreaper this process receives
// every orphan of the boxed program, so nothing it left lies outside that tree; without one
// (subreaper false), the session's processes are looked for among all there are as well.
std::vector<ProcessEntry> Leftovers(pid_t session, const std::vector<pid_t>& ownChildren,
                                    bool subreaper) {
  std::vector<pid_t> tree;
  for (pid_t child : ChildrenOf(getpid()))
    if (!Holds(ownChildren, child)) tree.push_back(child);
  for (std::size_t next = 0; next < tree.size(); ++next)
    for (pid_t child : ChildrenOf(tree[next]))
      if (!Holds(tree, child)) tree.push_back(child);
  std::vector<ProcessEntry> found;
  for (pid_t process : tree)
    if (ProcessEntry entry; EntryOf(process, entry)) found.push_back(entry);
  if (subreaper) return found;
  for (const ProcessEntry& entry : AllProcesses())
    if (entry.Session == session && !Holds(tree, entry.Process)) found.push_back(entry);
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

std::vector<pid_t> ChildrenOfThisProcess() { return ChildrenOf(getpid()); }

void EndLeftovers(pid_t session, const std::vector<pid_t>& ownChildren, bool subreaper,
                  long long graceMs, long long (*now)()) {
  const long long killAt = now() + graceMs;
  const pid_t self = getpid();
  std::vector<pid_t> asked;  // sent SIGTERM already: a trap of it runs once
  for (int roundsKilled = 0; roundsKilled < kRoundsAfterKill;) {
    bool anyLeft = false;
    bool killing = now() >= killAt;
    for (const ProcessEntry& entry : Leftovers(session, ownChildren, subreaper)) {
      if (entry.Parent == self && entry.State == 'Z') {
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
