#!/usr/bin/env python3
"""Where the instructions of one start go: qova under callgrind, start -> main screen -> Escape.

Runs the given qova in the benchmark's pseudo-terminal (80 x 25, TERM=xterm) on its game
directory of eight patches, and prints callgrind_annotate's inclusive profile; the callgrind
file stays for `callgrind_annotate --auto=yes FILE`, which gives the cost of each line. Build
with debug information for line figures, for example:

    cmake -S . -B build-profile -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \\
        -DCMAKE_CXX_FLAGS_RELEASE="-O3 -DNDEBUG -g" && cmake --build build-profile
    tests/bench/profile.py build-profile/qova [CALLGRIND_FILE]

It is run by hand; no test runs it.
"""

import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bench  # noqa: E402


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    binary = os.path.abspath(sys.argv[1])
    work = tempfile.mkdtemp(prefix="qova-profile-")
    out = os.path.abspath(sys.argv[2]) if len(sys.argv) == 3 else os.path.join(work, "callgrind.out")
    game = bench.make_game(os.path.join(work, "game"))
    run = bench.Run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out, binary], game)
    run.settle(bench.VALGRIND_SETTLE_S)
    run.send(b"\033")
    run.wait(60)
    print("callgrind file:", out)
    annotated = subprocess.run(["callgrind_annotate", "--inclusive=yes", out],
                               capture_output=True, text=True, check=True)
    print(annotated.stdout)


if __name__ == "__main__":
    main()
