#!/bin/sh
# Runs clang-tidy with the checks of .clang-tidy (warnings as errors) over every source the
# build in the given directory compiles (its compile_commands.json), one clang-tidy per core.
# Fails on any finding; clang-tidy's messages show each.
set -eu
cd "$(dirname "$0")/.."
build=${1:-build}
if [ ! -f "$build/compile_commands.json" ]; then
  echo "no $build/compile_commands.json: configure the build first" >&2
  exit 1
fi
jobs=$(nproc 2>/dev/null || echo 2)
if ! run-clang-tidy -p "$build" -j "$jobs" -quiet >"$build/clang-tidy.log" 2>&1; then
  escape=$(printf '\033')
  sed "s/$escape\[[0-9;]*m//g" "$build/clang-tidy.log" | grep -E -A2 '(warning|error): ' |
    grep -v 'warnings generated' || cat "$build/clang-tidy.log"
  echo "clang-tidy: findings above (all of its output: $build/clang-tidy.log)" >&2
  exit 1
fi
echo "clang-tidy: no finding in $(grep -c '"file"' "$build/compile_commands.json") sources"
