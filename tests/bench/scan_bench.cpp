// Start-up cost of the patch scan: a game directory of 10 sub-directories against one of
// 100,000, beside `find -maxdepth 1 -type d | sort` on the same tree; and how often checking
// one patch directory of 50,000 files reads that directory.
//   qova_scan_bench [work directory, made afresh when not given]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include "catalogue/patch_table.h"
#include "catalogue/qc_source_check.h"
#include "frame/program_state.h"
#include "platform/dos/dos_path.h"
#include "platform/process/program_end.h"
#include "tests/console_test_host.h"

namespace fs = std::filesystem;

namespace {

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// A game directory with count sub-directories, the first of which is a patch.
void MakeGameDir(const fs::path& dir, int count) {
  fs::create_directories(dir / "aaa-patch");
  std::ofstream(dir / "aaa-patch/PROGS.DAT") << "x";
  for (int i = 1; i < count; ++i) fs::create_directory(dir / ("dir" + std::to_string(i)));
}

double TimeScan(const fs::path& dir) {
  fs::current_path(dir);
  State = ProgramState{};
  auto start = std::chrono::steady_clock::now();
  try {
    ScanPatches();
  } catch (const ProgramEnd&) {}
  return Seconds(std::chrono::steady_clock::now() - start);
}

double TimeFind(const fs::path& dir) {
  std::string command = "cd '" + dir.string() + "' && find . -maxdepth 1 -type d | sort >/dev/null";
  auto start = std::chrono::steady_clock::now();
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "find failed\n");
  return Seconds(std::chrono::steady_clock::now() - start);
}

}  // namespace

int main(int argc, char** argv) {
  std::string pattern = (fs::temp_directory_path() / "qova-scan-bench-XXXXXX").string();
  fs::path work = argc > 1 ? fs::path(argv[1]) : fs::path(mkdtemp(pattern.data()));
  StartTestConsole();
  for (int count : {10, 100000}) {
    fs::path dir = work / ("game" + std::to_string(count));
    MakeGameDir(dir, count);
    double scan = TimeScan(dir);
    double find = TimeFind(dir);
    std::printf("%6d sub-directories: scan %.4f s, find | sort %.4f s\n", count, scan, find);
  }

  // One source patch of 50,000 files with DOS-style upper-case names: the 32 names the source
  // check tests are not spelled as on disk, so each needs a case-insensitive lookup.
  fs::path patch = work / "sources/BIG";
  fs::create_directories(patch);
  std::ofstream(patch / "PROGS.SRC") << "../progs.dat\r\n";
  for (std::string_view file : StandardQcFiles) {
    std::string upper(file);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::ofstream(patch / upper) << "//\n";
  }
  for (int i = 0; i < 50000 - 32; ++i) std::ofstream(patch / ("FILE" + std::to_string(i) + ".TXT"));
  // Unpacked long ago: a directory changed just now is read afresh at each look-up.
  timespec past[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
  utimensat(AT_FDCWD, patch.c_str(), past, 0);
  fs::current_path(work / "sources");
  State = ProgramState{};
  State.CandidateDir = "BIG";  // as the listing of the game directory spells it
  std::size_t before = DirectoryListingsRead();
  auto start = std::chrono::steady_clock::now();
  CheckQcSources();
  double check = Seconds(std::chrono::steady_clock::now() - start);
  std::printf(
      "source check of a 50,000-file patch: %.4f s, the directory read %zu times, found %d\n",
      check, DirectoryListingsRead() - before, State.QcSourcesFound);
  fs::current_path(fs::temp_directory_path());
  fs::remove_all(work);
  return 0;
}
