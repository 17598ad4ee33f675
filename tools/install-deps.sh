#!/bin/sh
# Installs from Debian's packages what building, running and testing Qovana needs, when it is
# missing. As root it uses apt-get; otherwise it names the packages to install.
set -eu
packages="cmake ninja-build g++ pkg-config libncurses-dev libgtest-dev libvterm-dev libarchive-dev"
if [ "${1:-}" = "--test" ]; then
  packages="$packages tmux fteqcc darkplaces-server groff-base man-db clang libclang-rt-14-dev dpkg-dev lintian dosbox nasm xvfb libarchive-tools zip unzip p7zip-full"
  packages="$packages clang-format clang-tidy python3"  # the gates (make gates)
fi
if [ "${1:-}" = "--bench" ]; then
  packages="$packages libgtest-dev python3 valgrind dialog whiptail libarchive-tools zip unzip time"
fi
missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "Please install these Debian packages first:$missing" >&2
  exit 1
fi
echo "Installing:$missing"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq || true
# shellcheck disable=SC2086
apt-get install -y -qq $missing
