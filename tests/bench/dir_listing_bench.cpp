// The sub-directory listing the scans ask for ("DIR /AD /B >TEMP.TXT") in a directory of 10
// sub-directories and in one of 100,000, beside `find -maxdepth 1 -type d | sort` writing the
// same kind of file. Each figure is the best of five runs.
//   qova_dir_listing_bench [work directory]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/dos/command_interpreter.h"
#include "tests/console_test_host.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRuns = 5;

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

template <typename Run>
double Best(Run run) {
  double best = 1e9;
  for (int i = 0; i < kRuns; ++i) {
    auto start = std::chrono::steady_clock::now();
    run();
    best = std::min(best, Seconds(std::chrono::steady_clock::now() - start));
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path work =
      argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "qova-dir-listing-bench";
  fs::remove_all(work);
  StartTestConsole();
  for (int count : {10, 100000}) {
    fs::path dir = work / ("game" + std::to_string(count));
    fs::create_directories(dir);
    for (int i = 0; i < count; ++i) fs::create_directory(dir / ("Dir" + std::to_string(i)));
    fs::current_path(dir);
    double listing = Best([] { RunCommand("DIR /AD /B >TEMP.TXT"); });
    double find = Best([] {
      if (std::system("find . -mindepth 1 -maxdepth 1 -type d | sort -f > find.txt") != 0)
        std::fprintf(stderr, "find failed\n");
    });
    std::printf("%6d sub-directories: DIR /AD /B %.4f s, find | sort %.4f s\n", count, listing,
                find);
  }
  fs::current_path(fs::temp_directory_path());
  fs::remove_all(work);
  return 0;
}
