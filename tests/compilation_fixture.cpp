// The compilation tests' fixture: the steps made impossible in a child, a stranded run, a
// planted marker.
#include "tests/compilation_fixture.h"

#include <grp.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <csignal>
#include <cstddef>
#include <iterator>

namespace fs = std::filesystem;

// Makes one system call fail with the error (EACCES unless given) for the rest of this process
// and the programs it starts.
void ForbidSystemCall(int number, int error) {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(number), 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | static_cast<unsigned>(error)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
    _exit(97);
}

// Goes on as on a kernel without Landlock: the compiler then runs with no write boundary.
void WithoutLandlock() { ForbidSystemCall(SYS_landlock_create_ruleset, ENOSYS); }

// Goes on as the user nobody.
void BecomeNobody() {
  if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(98);
}

// Lets no file grow past a few bytes (the marker fits; a program copy does not).
void LimitFileSize() {
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{4096, 4096};
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(99);
}

// A run killed while its compiler runs: the sources stranded in qc, with the marker, the
// copied programs and the case alias made for the compiler. Without Landlock's scopes the
// compiler can signal the program, the plainest way to kill it at that moment.
void CompilationTest::StrandSources() {
  MakeCompiler("game/QCCDOS.EXE", "kill -KILL $PPID\n");
  State.PatchTable[1].DirName = "src";
  State.PatchTable[1].CompileFlag = 1;
  State.SelectedSlot = 1;
  CompileInChild(WithoutLandlock);
  ASSERT_TRUE(Exists("game/src/qc/QOVAWORK.TMP"));
  ASSERT_TRUE(Exists("game/src/qc/progs.src"));  // the alias
  ASSERT_TRUE(Exists("game/src/qc/QCCDOS.EXE"));
  ASSERT_FALSE(Exists("game/src/PROGS.SRC"));
}

// A marker laid out as this program writes one, with the right device and inode numbers of
// dir and dir/qc: the most a planted marker can be.
std::string MarkerFor(const fs::path& dir, std::string_view listed) {
  std::string text = "QOVA working directory\n";
  for (const auto& [label, path] : {std::pair{"patch", dir}, std::pair{"qc", dir / "qc"}}) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return {};
    text += std::string(label) + " " + std::to_string(info.st_dev) + " " +
            std::to_string(info.st_ino) + "\n";
  }
  return text + std::string(listed) + "end\n";
}
