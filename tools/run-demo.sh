#!/bin/sh
# Runs Qovana in a demo game directory, with its build directory first on PATH, and judges how
# it ended: 0 and 1 are the program's own endings (0 after Info or the shell, 1 after Escape,
# a game or a compilation); any other status, such as 2 when it was not started on a terminal,
# is a failure, reported and passed on.
#   tools/run-demo.sh DIR BUILD-DIR
set -u
dir=${1:?usage: run-demo.sh DIR BUILD-DIR}
bin=$(cd "${2:?usage: run-demo.sh DIR BUILD-DIR}" && pwd) || exit 1
cd "$dir" || exit 1
status=0
PATH="$bin:$PATH" qova || status=$?
case $status in
  0 | 1) exit 0 ;;
esac
echo "run-demo.sh: qova ended with exit status $status" >&2
exit "$status"
