#!/usr/bin/env python3
"""Qovana beside what a user would run instead, measured in the same run.

Runs qova, `dialog --menu` and `whiptail --menu` (the same eight names and descriptions) in a
pseudo-terminal of 80 x 25 with TERM=xterm and prints one table: instructions from the start
to Escape (callgrind), CPU time, private dirty memory and peak RSS, bytes to the first settled
screen and per highlight move, and the time from Escape to the end of the process; then the
start-up cost of a game directory of 100,000 sub-directories beside `ls -1 -U` of it; then
`--install --update` of a 200 MB patch of 20,000 files beside a fresh `--install` and `bsdtar
-xf`, `--install` of two 200 MB zips beside `bsdtar -xf` and `unzip -q`, and `--list` of the big
directory beside `ls -1 -U` and `find . -mindepth 2 -maxdepth 2` (which, as --list does, reads
every sub-directory); and `qova --run` to the game's exec beside `sh -c 'exec GAME'`. Every
figure but the instruction counts and the last section's (least of five) is the median of
several runs.

    tests/bench/bench.py BUILD_DIRECTORY [LEAN_BUILD_DIRECTORY [WORK_DIRECTORY]]

The lean build (QOVA_LEAN_LINK, the C++ runtime linked in) gets a column of its own. `make
bench` builds both release builds and runs this. It is run by hand; no test runs it.
"""

import fcntl
import os
import pty
import resource
import select
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import time

RUNS = 3
SETTLE_S = 0.25           # output quiet this long means the screen has settled
VALGRIND_SETTLE_S = 1.5
MOVES = 7                 # highlight moves measured per run: the first item to the last
BIG_DIRECTORIES = 100_000
GROWTH_KEYS = 10_000

NAMES = [f"PATCH{n}" for n in range(1, 9)]
DESCRIPTIONS = [f"Patch number {n}, a description" for n in range(1, 9)]


# ---- the game directories ------------------------------------------------------------------

def empty_pak(path):
    with open(path, "wb") as f:
        f.write(b"PACK" + struct.pack("<ii", 12, 0))


def make_game(directory, extra_directories=0):
    """A game directory with eight compiled patches with descriptions, and extra_directories
    sub-directories after them in the listing (none of them a patch)."""
    if os.path.isdir(os.path.join(directory, "ID1")):
        return directory
    os.makedirs(os.path.join(directory, "ID1"), exist_ok=True)
    with open(os.path.join(directory, "QUAKE.EXE"), "w") as f:
        f.write("#!/bin/sh\nexit 0\n")
    os.chmod(os.path.join(directory, "QUAKE.EXE"), 0o755)
    empty_pak(os.path.join(directory, "ID1", "PAK1.PAK"))
    for name, description in zip(NAMES, DESCRIPTIONS):
        os.makedirs(os.path.join(directory, name), exist_ok=True)
        with open(os.path.join(directory, name, "PROGS.DAT"), "w") as f:
            f.write("progs")
        with open(os.path.join(directory, name, "QUAKE_C.INF"), "w") as f:
            f.write(description + "\r\n")
    for i in range(extra_directories):
        os.mkdir(os.path.join(directory, f"zz{i:06d}"))
    return directory


def menu_arguments(program):
    items = []
    for name, description in zip(NAMES, DESCRIPTIONS):
        items += [name, description]
    return [program, "--menu", "Patches", "20", "70", "8"] + items


# ---- a run in a pseudo-terminal --------------------------------------------------------------

class Run:
    """One program in a pseudo-terminal of 80 x 25: its output read as it comes, keys sent."""

    def __init__(self, argv, cwd, env=None):
        self.output = bytearray()
        self.keypad = False
        pid, fd = pty.fork()
        if pid == 0:
            try:
                fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
                os.chdir(cwd)
                full_env = dict(os.environ, TERM="xterm", LANG="C.UTF-8", LC_ALL="C.UTF-8")
                full_env.update(env or {})
                os.execvpe(argv[0], argv, full_env)
            finally:
                os._exit(127)
        self.pid, self.fd = pid, fd
        self.status = None
        self.rusage = None
        self.ended_at = None

    def read_chunk(self, wait):
        """One read of what arrives within wait seconds; b"" when nothing came or it ended."""
        ready, _, _ = select.select([self.fd], [], [], wait)
        if not ready:
            return b""
        try:
            return os.read(self.fd, 65536)
        except OSError:
            return b""

    def read_for(self, seconds):
        """Reads what arrives within the time; returns the bytes."""
        got = bytearray()
        end = time.monotonic() + seconds
        while (left := end - time.monotonic()) > 0 and (chunk := self.read_chunk(left)):
            got += chunk
        self.note(got)
        return got

    def settle(self, quiet, limit=60.0):
        """Reads until the output has been quiet for the given time; returns the bytes."""
        got = bytearray()
        end = time.monotonic() + limit
        while time.monotonic() < end and (chunk := self.read_chunk(quiet)):
            got += chunk
        self.note(got)
        return bytes(got)

    def note(self, got):
        self.output += got
        # Keypad mode on: a real xterm then sends the arrow keys as ESC O x.
        if b"\033[?1h" in got:
            self.keypad = True
        if b"\033[?1l" in got:
            self.keypad = False

    def down(self):
        return b"\033OB" if self.keypad else b"\033[B"

    def send(self, data):
        os.write(self.fd, data)

    def wait(self, limit=30.0):
        """Waits for the end, reading what comes meanwhile; returns the seconds it took."""
        start = time.monotonic()
        while time.monotonic() - start < limit:
            pid, status, rusage = os.wait4(self.pid, os.WNOHANG)
            if pid == self.pid:
                self.ended_at = time.monotonic()
                self.status, self.rusage = status, rusage
                break
            ready, _, _ = select.select([self.fd], [], [], 0.001)
            if ready:
                try:
                    os.read(self.fd, 65536)
                except OSError:
                    pass
        else:
            os.kill(self.pid, signal.SIGKILL)
            _, self.status, self.rusage = os.wait4(self.pid, 0)
        os.close(self.fd)
        return time.monotonic() - start

    def cpu(self):
        return self.rusage.ru_utime + self.rusage.ru_stime

    def status_kb(self, field):
        with open(f"/proc/{self.pid}/status") as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
        return 0

    def private_dirty_kb(self):
        with open(f"/proc/{self.pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Private_Dirty:"):
                    return int(line.split()[1])
        return 0


def session(argv, cwd, moves=MOVES, growth_keys=0):
    """Start, first screen, moves, Escape: the figures of one run."""
    run = Run(argv, cwd)
    first = run.settle(SETTLE_S)
    figures = {"first_bytes": len(first), "private_dirty_kb": run.private_dirty_kb()}
    move_bytes = []
    for _ in range(moves):
        run.send(run.down())
        move_bytes.append(len(run.settle(SETTLE_S)))
    figures["move_bytes"] = move_bytes
    if growth_keys:
        before = run.private_dirty_kb()
        batch = 100
        for _ in range(growth_keys // batch):
            run.send(run.down() * batch)
            run.settle(0.05)
        run.settle(SETTLE_S)
        figures["growth_kb"] = (before, run.private_dirty_kb())
    # The peak of the program's own image: the child's rusage also counts the copy of this
    # script it was forked from.
    figures["peak_rss_kb"] = run.status_kb("VmHWM")
    run.send(b"\033")
    figures["escape_s"] = run.wait()
    figures["cpu_s"] = run.cpu()
    return figures


def callgrind(argv, cwd, moves):
    """Instructions of a run from the start to Escape after the given highlight moves."""
    out = tempfile.mktemp(prefix="qova-callgrind-")
    run = Run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out] + argv, cwd)
    run.settle(VALGRIND_SETTLE_S)
    for _ in range(moves):
        run.send(run.down())
        run.settle(VALGRIND_SETTLE_S / 3)
    run.send(b"\033")
    run.wait(60)
    total = 0
    with open(out) as f:
        for line in f:
            if line.startswith("summary:") or line.startswith("totals:"):
                total = int(line.split()[1])
    os.unlink(out)
    return total


def child_cpu(argv, cwd=None):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run(argv, cwd=cwd, stdout=subprocess.DEVNULL, check=True)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def ls_cpu(directory):
    return child_cpu(["ls", "-1", "-U", directory])


def find_inside_cpu(directory):
    """`find` listing what every sub-directory holds: it opens and reads each one, as --list
    does, where `ls -1 -U` reads only the directory itself."""
    return child_cpu(["find", ".", "-mindepth", "2", "-maxdepth", "2"], directory)


# ---- installs from archives and the whole listing --------------------------------------------

INSTALL_RUNS = 5
ARCHIVE_BYTES = 200 * 1024 * 1024
SMALL_FILE_BYTES = 10 * 1024


def make_archives(work):
    """Two 200 MB zips of incompressible data: a mod of many small files, and one large pak."""
    archives = {}
    for name, files in (("small-files", ARCHIVE_BYTES // SMALL_FILE_BYTES), ("one-pak", 1)):
        archive = os.path.join(work, name + ".zip")
        archives[name] = archive
        if os.path.exists(archive):
            continue
        source = os.path.join(work, "src-" + name)
        shutil.rmtree(source, ignore_errors=True)
        top = os.path.join(source, "mod")
        os.makedirs(os.path.join(top, "maps"))
        size = ARCHIVE_BYTES // files
        for i in range(files):
            path = os.path.join(top, "pak0.pak") if files == 1 else os.path.join(top, "maps", f"f{i:05d}.bsp")
            with open(path, "wb") as f:
                for offset in range(0, size, 1 << 20):
                    f.write(os.urandom(min(1 << 20, size - offset)))
        subprocess.run(["zip", "-q", "-r", archive, "mod"], cwd=source, check=True)
        shutil.rmtree(source)
    return archives


def measured(argv, cwd):
    """CPU seconds, wall seconds and peak RSS (kB) of one run of a program. The peak comes from
    GNU time, which starts the program from its own small image: a child of this process would
    count this interpreter's pages too (the kernel keeps the peak across exec)."""
    report = os.path.join(tempfile.gettempdir(), f"qova-bench-rss-{os.getpid()}")
    start = time.monotonic()
    process = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", report] + argv, cwd=cwd,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.monotonic() - start
    if os.waitstatus_to_exitcode(status) != 0:
        raise RuntimeError(f"{argv[0]} failed: {argv}")
    with open(report) as f:
        peak = int(f.read().split()[-1])
    os.unlink(report)
    return usage.ru_utime + usage.ru_stime, wall, peak


def install_and_list(qova, work, big):
    """--install of each archive beside bsdtar -xf and unzip -q into the same file system (least
    of INSTALL_RUNS CPU and wall, largest peak RSS), then --list of the big game directory beside
    `ls -1 -U` and `find . -mindepth 2 -maxdepth 2` of it (least CPU of INSTALL_RUNS)."""
    archives = make_archives(work)
    update_beside_install(qova, work, archives)
    target = os.path.join(work, "unpack")
    print(f"\ninstall of a {ARCHIVE_BYTES >> 20} MB zip (least of {INSTALL_RUNS}: CPU s, wall s; "
          "largest peak RSS kB), into the same file system:")
    for name, archive in archives.items():
        tools = {
            "qova --install": lambda: [qova, "--install", archive, "--as", "bench"],
            "bsdtar -xf": lambda: ["bsdtar", "-xf", archive],
            "unzip -q": lambda: ["unzip", "-q", archive],
        }
        results = {}
        for tool, argv in tools.items():
            if shutil.which(argv()[0]) is None and argv()[0] != qova:
                print(f"  {argv()[0]} is missing: apt-get install -y libarchive-tools unzip")
                continue
            runs = []
            for _ in range(INSTALL_RUNS):
                shutil.rmtree(target, ignore_errors=True)
                make_game(target)
                runs.append(measured(argv(), target))
            results[tool] = (min(r[0] for r in runs), min(r[1] for r in runs), max(r[2] for r in runs))
        shutil.rmtree(target, ignore_errors=True)
        for tool, (cpu, wall, rss) in results.items():
            versus = ""
            if tool != "bsdtar -xf" and "bsdtar -xf" in results:
                versus = f"  CPU {ratio(cpu, results['bsdtar -xf'][0])} of bsdtar's"
            print(f"  {name:<12} {tool:<16} CPU {cpu:7.3f}  wall {wall:7.3f}  peak RSS {rss:7d}{versus}")
    list_runs, ls_runs, find_runs = [], [], []
    for _ in range(INSTALL_RUNS):  # taken in turn, so a busy moment weighs on all three
        list_runs.append(measured([qova, "--list"], big))
        ls_runs.append(ls_cpu(big))
        find_runs.append(find_inside_cpu(big))
    least_list, least_ls, least_find = min(r[0] for r in list_runs), min(ls_runs), min(find_runs)
    print(f"--list of {BIG_DIRECTORIES:,} sub-directories: CPU {least_list:.4f} s (wall "
          f"{min(r[1] for r in list_runs):.4f} s, peak RSS {max(r[2] for r in list_runs)} kB); "
          f"`ls -1 -U` {least_ls:.4f} s, ratio {ratio(least_list, least_ls)}; "
          f"`find . -mindepth 2 -maxdepth 2` (reads every sub-directory too) {least_find:.4f} s, "
          f"ratio {ratio(least_list, least_find)}")


# ---- --run beside a shell's exec -------------------------------------------------------------

RUN_RUNS = 21


def run_beside_exec(work):
    """`qova --run PATCH1` to the game's exec beside `sh -c 'exec GAME'`: CPU of each (the game,
    a copy of true that ends at once, included in both), the runs taken in turn, medians."""
    game = os.path.join(work, "game-run")
    make_game(game)
    engine = os.path.join(game, "QUAKE.EXE")
    shutil.copyfile(shutil.which("true"), engine)
    os.chmod(engine, 0o755)
    return game, engine


def run_figures(qova, work):
    game, engine = run_beside_exec(work)
    runs, shells = [], []
    for _ in range(RUN_RUNS):
        runs.append(child_cpu([qova, "--run", "patch1", "+map", "start"], game))
        shells.append(child_cpu(["sh", "-c", f"exec '{engine}' -game PATCH1 +map start"], game))
    print(f"\n--run to the game's exec (medians of {RUN_RUNS}): qova --run CPU {median(runs) * 1000:.2f} ms, "
          f"sh -c 'exec GAME' {median(shells) * 1000:.2f} ms; ratio {ratio(median(runs), median(shells))} "
          "(at most 2)")


# ---- a compilation through the program beside the compiler alone ---------------------------

QC_SOURCES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "qc_patch")


def own_cpu_s(pid):
    """The CPU seconds the process itself has used so far (its children not counted), to the
    nanosecond (/proc/PID/stat counts in ticks of 10 ms)."""
    with open(f"/proc/{pid}/schedstat") as f:
        return int(f.read().split()[0]) / 1e9


def compile_game(directory, fteqcc):
    """A game directory whose only patch SRC holds the 31 standard sources, with QCCDOS.EXE a
    script that runs fteqcc."""
    shutil.rmtree(directory, ignore_errors=True)
    os.makedirs(os.path.join(directory, "ID1"))
    empty_pak(os.path.join(directory, "ID1", "PAK1.PAK"))
    shutil.copytree(QC_SOURCES, os.path.join(directory, "SRC"))
    with open(os.path.join(directory, "QCCDOS.EXE"), "w") as f:
        f.write(f"#!/bin/sh\nexec {fteqcc} \"$@\"\n")
    os.chmod(os.path.join(directory, "QCCDOS.EXE"), 0o755)
    open(os.path.join(directory, "CWSDPMI.EXE"), "w").close()
    with open(os.path.join(directory, "QUAKE.EXE"), "w") as f:
        f.write("#!/bin/sh\nexit 0\n")
    os.chmod(os.path.join(directory, "QUAKE.EXE"), 0o755)
    with open(os.path.join(directory, "quake_c.dat"), "w") as f:
        f.write("// Qovana (QOVA) configuration file.\r\n\r\n")
    return directory


def fteqcc_alone_cpu(directory, fteqcc):
    """fteqcc run by hand on the same sources: in their directory, every name in lower case."""
    shutil.rmtree(directory, ignore_errors=True)
    work = os.path.join(directory, "qc")
    os.makedirs(work)
    for name in os.listdir(QC_SOURCES):
        shutil.copy(os.path.join(QC_SOURCES, name), os.path.join(work, name.lower()))
    return child_cpu([fteqcc], work)


def compilation_through_qova_cpu(qova, directory):
    """The CPU of a compilation through the program, from Enter on the main screen to its end
    (the compiler's own included)."""
    run = Run([qova], directory)
    run.settle(SETTLE_S)
    run.send(run.down())  # the hidden ID1 holds the first slot
    run.settle(SETTLE_S)
    before = own_cpu_s(run.pid)
    run.send(b"\r")
    run.settle(SETTLE_S)
    run.send(b" ")
    run.settle(SETTLE_S)
    run.wait(60)
    if not os.path.exists(os.path.join(directory, "SRC", "progs.dat")):
        print("  the compilation through qova did not succeed")
    return run.cpu() - before


def compilation_beside_fteqcc(qova, work):
    """A compilation of the standard sources through the program beside fteqcc alone, taken in
    turn: the program's added CPU as a share of fteqcc's own (at most 0.5 wanted)."""
    fteqcc = shutil.which("fteqcc")
    if fteqcc is None:
        print("\nfteqcc is missing: apt-get install -y fteqcc")
        return
    through, alone = [], []
    for _ in range(max(RUNS, 5)):
        through.append(compilation_through_qova_cpu(qova, compile_game(os.path.join(work, "compile"), fteqcc)))
        alone.append(fteqcc_alone_cpu(os.path.join(work, "compile-alone"), fteqcc))
    added = median(through) - median(alone)
    print(f"\ncompilation of the {len(os.listdir(QC_SOURCES)) - 1} standard sources: fteqcc alone CPU "
          f"{median(alone):.4f} s; through qova, Enter to the end, {median(through):.4f} s: "
          f"{added:.4f} s added, ratio {ratio(added, median(alone))} of fteqcc's own")


UPDATE_PLAYER_FILES = 100


def make_next_version(work, archive):
    """The small-files archive's next version: a tenth of its files changed."""
    nxt = os.path.join(work, "small-files-v2.zip")
    if os.path.exists(nxt):
        return nxt
    source = os.path.join(work, "src-v2")
    shutil.rmtree(source, ignore_errors=True)
    os.makedirs(source)
    subprocess.run(["bsdtar", "-xf", archive], cwd=source, check=True)
    maps = os.path.join(source, "mod", "maps")
    for i, name in enumerate(sorted(os.listdir(maps))):
        if i % 10 == 0:
            with open(os.path.join(maps, name), "wb") as f:
                f.write(os.urandom(SMALL_FILE_BYTES))
    subprocess.run(["zip", "-q", "-r", nxt, "mod"], cwd=source, check=True)
    shutil.rmtree(source)
    return nxt


def update_beside_install(qova, work, archives):
    """--update of the 20,000-file patch to its next version (a tenth changed, 100 player
    files) beside a fresh --install of that version and bsdtar -xf of it (least of
    INSTALL_RUNS CPU and wall, largest peak RSS)."""
    nxt = make_next_version(work, archives["small-files"])
    target = os.path.join(work, "update")
    results = {"qova --install --update": [], "qova --install": [], "bsdtar -xf": []}
    for _ in range(INSTALL_RUNS):
        shutil.rmtree(target, ignore_errors=True)
        make_game(target)
        subprocess.run([qova, "--install", archives["small-files"]], cwd=target, check=True,
                       stdout=subprocess.DEVNULL)
        for i in range(UPDATE_PLAYER_FILES):
            with open(os.path.join(target, "mod", f"s{i}.sav"), "wb") as f:
                f.write(b"save")
        results["qova --install --update"].append(
            measured([qova, "--install", nxt, "--update"], target))
        results["qova --install"].append(measured([qova, "--install", nxt, "--as", "bench"], target))
        shutil.rmtree(target, ignore_errors=True)
        make_game(target)
        results["bsdtar -xf"].append(measured(["bsdtar", "-xf", nxt], target))
    shutil.rmtree(target, ignore_errors=True)
    least = {tool: (min(r[0] for r in runs), min(r[1] for r in runs), max(r[2] for r in runs))
             for tool, runs in results.items()}
    print(f"update of the {ARCHIVE_BYTES >> 20} MB patch of small files to its next version (a "
          f"tenth changed, {UPDATE_PLAYER_FILES} player files), least of {INSTALL_RUNS}:")
    for tool, (cpu, wall, rss) in least.items():
        print(f"  {tool:<24} CPU {cpu:7.3f}  wall {wall:7.3f}  peak RSS {rss:7d}")
    print(f"  update CPU {ratio(least['qova --install --update'][0], least['qova --install'][0])} "
          f"of the fresh install's; the fresh install "
          f"{ratio(least['qova --install'][0], least['bsdtar -xf'][0])} of bsdtar's")


# ---- the table -----------------------------------------------------------------------------

def median(values):
    return statistics.median(values)


def ratio(a, b):
    return f"{a / b:.2f}" if b else "-"


COLUMNS = ["qova", "qova-lean", "dialog", "whiptail"]


def row(name, values, formatting):
    """One figure for every program, then each qova's ratios to dialog and to whiptail."""
    cells = [formatting(v) if v is not None else "-" for v in values]
    d, w = values[2], values[3]
    ratios = []
    for q in values[:2]:
        if q is not None:
            ratios += [ratio(q, d) if d else "-", ratio(q, w) if w else "-"]
    print(f"{name:<44} " + " ".join(f"{c:>10}" for c in cells) + "  " + " ".join(f"{r:>5}" for r in ratios))


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    build = os.path.abspath(sys.argv[1])
    qova = os.path.join(build, "qova")
    render_bench = os.path.join(build, "tests", "bench", "qova_render_bench")
    scan_bench = os.path.join(build, "tests", "bench", "qova_scan_bench")
    lean = os.path.join(os.path.abspath(sys.argv[2]), "qova") if len(sys.argv) > 2 else None
    work = os.path.abspath(sys.argv[3]) if len(sys.argv) > 3 else os.path.join(tempfile.gettempdir(), "qova-bench")
    os.makedirs(work, exist_ok=True)
    # A program just linked has its pages dirty in the page cache until they are written back,
    # and they would count as its private dirty memory.
    os.sync()
    game = make_game(os.path.join(work, "game8"))
    big = make_game(os.path.join(work, "game100k"), BIG_DIRECTORIES)
    programs = {"qova": [qova], "qova-lean": [lean] if lean and os.path.exists(lean) else None,
                "dialog": menu_arguments("dialog"), "whiptail": menu_arguments("whiptail")}
    for name in ("dialog", "whiptail"):
        if shutil.which(name) is None:
            print(f"{name} is missing: apt-get install -y {name}")
            programs[name] = None

    print(f"Qovana benchmark: {os.uname().nodename}, {os.cpu_count()} CPUs, medians of {RUNS} runs; "
          "ratios: qova / dialog, qova / whiptail, then the same for qova-lean")
    sessions = {}
    instructions = {}
    move_instructions = {}
    for name, argv in programs.items():
        if argv is None:
            continue
        print(f"  measuring {name} ...", flush=True)
        sessions[name] = [session(argv, game, growth_keys=GROWTH_KEYS if (name.startswith("qova") and i == 0) else 0)
                          for i in range(RUNS)]
        start_escape = callgrind(argv, game, 0)
        with_moves = callgrind(argv, game, 20)
        instructions[name] = start_escape
        move_instructions[name] = (with_moves - start_escape) / 20

    def figure(name, key, reduce=median):
        if name not in sessions:
            return None
        return reduce([s[key] for s in sessions[name]])

    names = COLUMNS
    print(f"\n{'figure':<44} " + " ".join(f"{n:>10}" for n in names) + "  " +
          " ".join(f"{r:>5}" for r in ["q/d", "q/w", "l/d", "l/w"]))
    row("instructions, start -> Escape (callgrind)", [instructions.get(n) for n in names],
        lambda v: f"{v / 1e6:.2f} M")
    row("instructions per highlight move (callgrind)", [move_instructions.get(n) for n in names],
        lambda v: f"{v / 1e3:.1f} k")
    row("CPU time of a run (s)", [figure(n, "cpu_s") for n in names], lambda v: f"{v:.4f}")
    row("private dirty memory at the menu (kB)", [figure(n, "private_dirty_kb") for n in names],
        lambda v: f"{v:.0f}")
    row("peak RSS (kB)", [figure(n, "peak_rss_kb") for n in names], lambda v: f"{v:.0f}")
    row("bytes to the first settled screen", [figure(n, "first_bytes") for n in names], lambda v: f"{v:.0f}")
    row("bytes per highlight move (median)",
        [figure(n, "move_bytes", lambda runs: median([b for r in runs for b in r])) for n in names],
        lambda v: f"{v:.0f}")
    row("Escape to the end of the process (ms)", [figure(n, "escape_s") for n in names],
        lambda v: f"{v * 1000:.0f}")
    spans = [f"{min(b for r in sessions[n] for b in r['move_bytes'])}-"
             f"{max(b for r in sessions[n] for b in r['move_bytes'])}" for n in names if n in sessions]
    print(f"{'  (bytes per move, least-most)':<44} " + " ".join(f"{s:>10}" for s in spans))
    print()
    for name in ("qova", "qova-lean"):
        if name in sessions:
            before, after = sessions[name][0]["growth_kb"]
            print(f"{name} private dirty memory over {GROWTH_KEYS:,} Downs: {before} kB before, {after} kB "
                  f"after ({after - before:+d} kB)")

    # Bytes beside the least that make the same cell changes per flush (in-process run).
    bench = subprocess.run([render_bench, game, str(MOVES)], capture_output=True, text=True, check=True)
    first = None
    moves = []
    for line in bench.stdout.splitlines():
        name, written, least, flushes = line.split()
        if name == "first_screen":
            first = (int(written), int(least), int(flushes))
        else:
            moves.append((int(written), int(least)))
    print(f"\nbytes beside the least for the same changes per flush (qova in-process, TERM=xterm):")
    print(f"  first screen, sweep included ({first[2]} flushes): {first[0]} bytes, least {first[1]}, "
          f"ratio {ratio(first[0], first[1])}")
    worst = max(w / l for w, l in moves)
    print(f"  highlight moves: {', '.join(f'{w}/{l}' for w, l in moves)} bytes/least, "
          f"worst ratio {worst:.2f}")

    # A big game directory: added start-up CPU beside `ls -1 -U` of it, runs taken in turn.
    big_runs, small_runs, ls_runs = [], [], []
    for _ in range(max(RUNS, 5)):
        big_runs.append(session([qova], big, moves=0)["cpu_s"])
        small_runs.append(session([qova], game, moves=0)["cpu_s"])
        ls_runs.append(ls_cpu(big))
    added = median(big_runs) - median(small_runs)
    print(f"\n{BIG_DIRECTORIES:,} sub-directories: qova start-up CPU {median(big_runs):.4f} s against "
          f"{median(small_runs):.4f} s with 8: {added:.4f} s added; `ls -1 -U` {median(ls_runs):.4f} s; "
          f"ratio {ratio(added, median(ls_runs))}")

    if os.path.exists(scan_bench):
        scan = subprocess.run([scan_bench, os.path.join(work, "scan")], capture_output=True, text=True)
        for line in scan.stdout.splitlines():
            if "read" in line:
                print("  " + line)
    run_figures(qova, work)
    compilation_beside_fteqcc(qova, work)
    install_and_list(qova, work, big)
    return 0


if __name__ == "__main__":
    sys.exit(main())
