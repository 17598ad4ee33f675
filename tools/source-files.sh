#!/bin/sh
# Prints the tree's files of a kind, one a line: "cpp" its C++ sources and headers, "hash"
# the files whose comments start with "#" (CMake, shell, Python, the Makefile). In a git work
# tree the tracked and the new files (not the ignored ones); otherwise the tree searched.
set -eu
cd "$(dirname "$0")/.."
case "${1:-cpp}" in
  cpp) names="*.cpp *.h" ;;
  hash) names="CMakeLists.txt *.cmake *.sh *.py Makefile run .clang-tidy" ;;
  *) echo "usage: $0 [cpp|hash]" >&2; exit 2 ;;
esac
set -f
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  pathspecs=""
  for name in $names; do pathspecs="$pathspecs :(glob)$name :(glob)**/$name"; done
  # shellcheck disable=SC2086
  git ls-files --cached --others --exclude-standard -- $pathspecs | sort -u
else
  for name in $names; do
    find . \( -path './build*' -o -path ./demo-game \) -prune -o -name "$name" -type f -print
  done | sed 's|^\./||' | sort -u
fi
