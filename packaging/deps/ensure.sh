#!/usr/bin/env bash
# Makes sure that the Debian packages of the named lists are installed. As
# root on a machine with apt-get, it installs those missing; otherwise it
# prints the apt-get line that would and fails.
#   packaging/deps/ensure.sh [--list] LIST...     (LIST: build, test, cross, ci)
# --list only prints the packages the lists name, one a line.
set -euo pipefail
here=$(dirname "$0")

only_list=false
if [ "${1-}" = --list ]; then
  only_list=true
  shift
fi

packages=()
for list in "$@"; do
  [ -f "$here/$list" ] || { echo "ensure.sh: no package list $here/$list" >&2; exit 2; }
  while IFS= read -r line || [ -n "$line" ]; do
    line=${line%%#*}
    for word in $line; do
      packages+=("$word")
    done
  done < "$here/$list"
done
if $only_list; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

if ! command -v dpkg-query > /dev/null; then
  echo "no dpkg here, so these packages were not checked: ${packages[*]}" >&2
  exit 0
fi
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}\n' "$package" 2> /dev/null | grep -q ' installed$' || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ] && command -v apt-get > /dev/null; then
  echo "installing the missing Debian packages: ${missing[*]}"
  # Another apt-get may hold the lock for a while: wait for it.
  apt-get -o DPkg::Lock::Timeout=600 update
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends \
    "${missing[@]}"
  exit 0
fi
{
  echo "These Debian packages are missing: ${missing[*]}"
  echo "Install them as root, then run make again:"
  echo "  apt-get install --no-install-recommends ${missing[*]}"
} >&2
exit 1
