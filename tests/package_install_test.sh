#!/bin/sh
# The Debian package as installed: unpacks it into a staging root (dpkg -x), runs the installed
# program in tmux on a demo game directory, checks its main screen and that Escape ends it with
# exit code 1, and opens the installed manual page with man -l, which must warn of nothing.
#   tests/package_install_test.sh PACKAGE.deb
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
package=$(realpath "${1:?usage: package_install_test.sh PACKAGE.deb}")
work=$(mktemp -d)
socket="qova-package-test-$$"
tmux_() { tmux -L "$socket" "$@"; }
cleanup() { tmux_ kill-server 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT

fail() {
  echo "package install test: $*" >&2
  [ -f "$work/screen" ] && { echo "--- the screen:" >&2; cat "$work/screen" >&2; }
  exit 1
}

# Waits up to 10 s until the captured screen holds the text; the capture stays in $work/screen.
wait_for_screen() {
  tries=0
  while :; do
    tmux_ capture-pane -p -t qova > "$work/screen"
    grep -qF -- "$1" "$work/screen" && return 0
    tries=$((tries + 1))
    [ "$tries" -lt 100 ] || fail "no \"$1\" on the screen after 10 s"
    sleep 0.1
  done
}

dpkg -x "$package" "$work/root"
program="$work/root/usr/games/qova"
page="$work/root/usr/share/man/man6/qova.6.gz"
[ -x "$program" ] || fail "the package has no /usr/games/qova"
[ -f "$page" ] || fail "the package has no /usr/share/man/man6/qova.6.gz"

"$here/tools/make-demo.sh" "$work/game" > /dev/null
printf 'set -g remain-on-exit on\n' > "$work/tmux.conf"
(cd "$work/game" && LANG=C.UTF-8 tmux_ -f "$work/tmux.conf" new-session -d -x 80 -y 25 -s qova "$program")

wait_for_screen "The following patches were found ..."
grep -qF ' NAME: "CTF" :Capture the flag, two teams, one flag each' "$work/screen" ||
  fail "the demo's patch CTF is not listed"
grep -qF 'DOS Shell' "$work/screen" || fail "no menu on the main screen"

tmux_ send-keys -t qova Escape
wait_for_screen "Thank you for using QOVA ..."
# The pane is dead once its terminal closes; its status comes when the server reaps the
# program. tmux built with libutempter can miss that SIGCHLD (tmux issue 311): another one
# makes the server reap it.
tries=0
until [ -n "$(tmux_ display -p -t qova '#{pane_dead_status}#{pane_dead_signal}')" ]; do
  [ "$(tmux_ display -p -t qova '#{pane_dead}')" = 1 ] && kill -CHLD "$(tmux_ display -p '#{pid}')"
  tries=$((tries + 1))
  [ "$tries" -lt 100 ] || fail "the program still runs 10 s after Escape"
  sleep 0.1
done
status=$(tmux_ display -p -t qova '#{pane_dead_status}')
[ "$status" = 1 ] || fail "exit code $status after Escape, not 1"

MANPAGER=cat MANWIDTH=80 man --warnings -l "$page" > "$work/man.out" 2> "$work/man.err" ||
  fail "man -l failed: $(cat "$work/man.err")"
[ ! -s "$work/man.err" ] || fail "man -l warns: $(cat "$work/man.err")"
grep -q '^QOVA(6)' "$work/man.out" || fail "man -l shows no QOVA(6) page"
echo "package install test: $(basename "$package") passed"
