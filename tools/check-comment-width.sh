#!/bin/sh
# Fails on a comment line wider than the limit (100 columns, the ColumnLimit of .clang-format,
# which leaves comments as they are written): a "//" or "/* */" comment in the C++ files, a
# "#" comment line in the CMake, shell and Python files and the Makefile. Lists each one.
set -eu
cd "$(dirname "$0")/.."
limit=${1:-100}
status=0
tools/source-files.sh cpp | xargs awk -v limit="$limit" '
  length($0) > limit && ($0 ~ /(^|[ \t])\/\// || $0 ~ /^[ \t]*(\/\*|\*)/) {
    printf "%s:%d: a comment line of %d columns (at most %d)\n", FILENAME, FNR, length($0), limit
    found = 1
  }
  END { exit found }' || status=1
tools/source-files.sh hash | xargs awk -v limit="$limit" '
  length($0) > limit && $0 ~ /^[ \t]*@?#/ {
    printf "%s:%d: a comment line of %d columns (at most %d)\n", FILENAME, FNR, length($0), limit
    found = 1
  }
  END { exit found }' || status=1
[ "$status" -eq 0 ] && echo "comment width: no comment line over $limit columns"
exit "$status"
