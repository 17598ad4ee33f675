// Handing the terminal to a child's process group and taking it back.
#include "platform/process/foreground_group.h"

#include <poll.h>
#include <unistd.h>

#include <csignal>

namespace {

volatile std::sig_atomic_t HandedTo = 0;  // the group the terminal was handed to, 0: none

// Makes the group the terminal's foreground group, SIGTTOU blocked meanwhile: a process
// outside the foreground group may then change it instead of being stopped.
void SetForeground(pid_t group) {
  sigset_t stop, previous;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTTOU);
  sigprocmask(SIG_BLOCK, &stop, &previous);
  tcsetpgrp(STDIN_FILENO, group);
  sigprocmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace

bool HoldsTerminal() {
  pid_t foreground = tcgetpgrp(STDIN_FILENO);
  return foreground > 0 && foreground == getpgrp();
}

void LeadOwnGroup(bool handOver) {
  setpgid(0, 0);
  if (handOver) SetForeground(getpid());
}

bool PutInOwnGroup(pid_t child, bool handOver) {
  setpgid(child, child);  // refused once the child has run exec: it has done it itself then
  if (getpgid(child) != child) return false;
  if (handOver) {
    HandedTo = child;
    SetForeground(child);
  }
  return true;
}

void TakeTerminalBack() {
  if (HandedTo != 0) SetForeground(getpgrp());
}

void HandTerminalAgain() {
  if (HandedTo != 0 && HoldsTerminal()) SetForeground(static_cast<pid_t>(HandedTo));
}

void EndHandOver() {
  TakeTerminalBack();
  HandedTo = 0;
}

bool HandedTerminalHungUp() {
  if (HandedTo == 0) return false;
  pollfd terminal{STDIN_FILENO, 0, 0};
  return poll(&terminal, 1, 0) == 1 && (terminal.revents & POLLHUP) != 0;
}
