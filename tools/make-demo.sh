#!/bin/sh
# Makes a demo game directory for Qovana: a stand-in game, the ID1 data folder, a few patches
# with descriptions, a QuakeC source patch and a stand-in compiler. Every run starts afresh;
# an existing DIR is removed first only when an earlier run made it (it holds the mark file).
#   tools/make-demo.sh DIR
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:?usage: make-demo.sh DIR}
mark=.qovana-demo
if [ -e "$dir" ] || [ -L "$dir" ]; then
  if [ -d "$dir" ] && [ ! -L "$dir" ] && [ -f "$dir/$mark" ]; then
    rm -rf "$dir"
  else
    echo "make-demo.sh: $dir exists and was not made by make-demo.sh; remove it or name another" >&2
    exit 1
  fi
fi
mkdir -p "$dir/ID1"
cd "$dir"
: > "$mark"

# An empty PAK file: the 12-byte header "PACK", directory offset 12, directory length 0.
empty_pak() { printf 'PACK\014\000\000\000\000\000\000\000' > "$1"; }

# The stand-in game: it shows the command line it received and waits for Enter.
cat > QUAKE.EXE <<'GAME'
#!/bin/sh
printf '\n  The demo game was started as: QUAKE'
for a in "$@"; do printf ' [%s]' "$a"; done
printf '\n\n  (A real engine would run the patch now.) Press Enter to quit the game. '
read -r _
GAME
chmod +x QUAKE.EXE
empty_pak ID1/PAK1.PAK

# Patches: a compiled one, a PAK one, one without a description, a folder that is no patch,
# and a source patch with PROGS.SRC and the 31 standard source files.
mkdir CTF ROCKETS NODESC maps
printf 'compiled demo progs\r\n' > CTF/PROGS.DAT
printf 'Capture the flag, two teams, one flag each\r\n' > CTF/QUAKE_C.INF
empty_pak ROCKETS/PAK0.PAK
printf 'Rocket arena: the rockets are faster\r\n' > ROCKETS/quake_c.inf
printf 'compiled demo progs\r\n' > NODESC/progs.dat
mkdir SRCMOD
cp "$here"/tests/fixtures/qc_patch/* SRCMOD/
printf 'QuakeC sources: press Enter to compile them\r\n' > SRCMOD/QUAKE_C.INF

# The compiler: fteqcc when it is installed, else a note that it is not.
cat > QCCDOS.EXE <<'QCC'
#!/bin/sh
if command -v fteqcc >/dev/null 2>&1; then exec fteqcc "$@"; fi
echo "fteqcc is not installed (Debian package fteqcc): nothing compiled."
exit 1
QCC
chmod +x QCCDOS.EXE
: > CWSDPMI.EXE
printf '// Qovana (QOVA) configuration file.\r\n+set demo 1\r\n' > quake_c.dat
echo "Demo game directory made in $(pwd)"
