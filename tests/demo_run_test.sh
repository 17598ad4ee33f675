#!/bin/sh
# How `make demo` judges the program's end (tools/run-demo.sh): the built qova without a
# terminal fails it, and of stand-ins ending with each status only 0 and 1 pass.
#   tests/demo_run_test.sh SOURCE-DIR QOVA-BUILD-DIR
set -u
source=$(cd "${1:?usage: demo_run_test.sh SOURCE-DIR QOVA-BUILD-DIR}" && pwd) || exit 1
build=$(cd "${2:?usage: demo_run_test.sh SOURCE-DIR QOVA-BUILD-DIR}" && pwd) || exit 1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

cd "$work" || exit 1
"$source/tools/make-demo.sh" demo-game >/dev/null || exit 1

status=0
"$source/tools/run-demo.sh" demo-game "$build" </dev/null >out.txt 2>&1 || status=$?
[ "$status" -eq 2 ] || fail "the built qova without a terminal: status $status, not 2"
grep -q "needs a terminal" out.txt || fail "no word of the missing terminal: $(cat out.txt)"
grep -q "exit status 2" out.txt || fail "the failure is not reported: $(cat out.txt)"

mkdir stand-in
for ending in 0 1 2 3 255; do
  printf '#!/bin/sh\nexit %s\n' "$ending" >stand-in/qova
  chmod +x stand-in/qova
  status=0
  "$source/tools/run-demo.sh" demo-game stand-in </dev/null >/dev/null 2>&1 || status=$?
  case $ending in
    0 | 1) expected=0 ;;
    *) expected=$ending ;;
  esac
  [ "$status" -eq "$expected" ] || fail "qova ending with $ending: status $status, not $expected"
done

[ "$failures" -eq 0 ] && echo "all demo endings judged right"
[ "$failures" -eq 0 ]
