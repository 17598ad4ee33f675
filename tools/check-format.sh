#!/bin/sh
# Fails when a C++ file of the tree differs from what clang-format makes of it (.clang-format);
# clang-format's own messages show where.
set -eu
cd "$(dirname "$0")/.."
tools/source-files.sh cpp | xargs clang-format --dry-run -Werror
echo "clang-format: $(tools/source-files.sh cpp | wc -l) files as formatted"
