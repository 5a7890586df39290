#!/usr/bin/env bash
# Unpacks the packages of packaging/deps/sysroot for the Debian architecture
# ARCH (s390x, i386, ...) into DIR, with the libraries they depend on, for a
# cross build to link against and to run under qemu-user.
#   packaging/deps/sysroot.sh ARCH DIR
#
# A library that the cross compiler brings itself (libc6, libstdc++6, ...:
# a package <name>-<arch>-cross is installed) is left out, so that a program
# links and runs against one C library. apt works here with a state of its
# own in DIR.apt (lists, cache, an empty package status): the machine's own
# apt set-up and its architectures stay as they are, and no root is needed.
# apt-get install of the foreign packages would not do: they must match the
# versions of the host's installed packages exactly, which the archive's
# other architectures often do not. DIR is made anew when the list changes.
set -euo pipefail
arch=$1
dir=$2
here=$(cd "$(dirname "$0")" && pwd)
list=$here/sysroot
state=$dir.apt

if [ -f "$dir/.packages" ] && cmp -s "$list" "$dir/.packages"; then
  exit 0
fi
rm -rf "$dir" "$state"
mkdir -p "$dir" "$state/lists/partial" "$state/cache/archives/partial" "$state/debs"
: > "$state/status"
apt=(-o "APT::Architecture=$arch" -o "APT::Architectures=$arch" -o "Dir::State::Lists=$state/lists"
     -o "Dir::State::status=$state/status" -o "Dir::Cache=$state/cache" -o Debug::NoLocking=1 -q)
echo "sysroot for $arch in $dir: reading the archive's $arch package lists"
apt-get "${apt[@]}" update > "$state/update.log" 2>&1 || { cat "$state/update.log" >&2; exit 1; }

field() {  # field NAME RECORD
  sed -n "s/^$1: //p" <<< "$2"
}

brought_by_compiler() {
  dpkg-query -W -f='${Status}\n' "$1-$arch-cross" 2> /dev/null | grep -q ' installed$'
}

# The listed packages, then breadth first every library they depend on (for
# each choice, its first alternative).
queue=()
while IFS= read -r line || [ -n "$line" ]; do
  line=${line%%#*}
  for word in $line; do
    queue+=("$word")
  done
done < "$list"
listed=" ${queue[*]} "
declare -A seen=()
wanted=()
while [ ${#queue[@]} -gt 0 ]; do
  package=${queue[0]}
  queue=("${queue[@]:1}")
  [ -z "${seen[$package]-}" ] || continue
  seen[$package]=1
  if brought_by_compiler "$package"; then
    echo "  $package: the cross compiler's own"
    continue
  fi
  if ! record=$(apt-cache "${apt[@]}" show --no-all-versions "$package" 2> /dev/null) || [ -z "$record" ]; then
    if [[ $listed == *" $package "* ]]; then
      echo "sysroot.sh: the archive has no $package for $arch" >&2
      exit 1
    fi
    echo "  $package: no such package for $arch (a virtual one), left out"
    continue
  fi
  if [[ $listed != *" $package "* ]] && ! [[ $(field Section "$record") =~ ^(libs|libdevel|oldlibs)$ ]]; then
    echo "  $package: not a library, left out"
    continue
  fi
  wanted+=("$package")
  depends=$(field Pre-Depends "$record"; field Depends "$record")
  while IFS= read -r choice; do
    first=${choice%%|*}
    first=${first%%(*}
    first=${first%%:*}
    first=${first// /}
    [ -z "$first" ] || queue+=("$first")
  done < <(tr ',' '\n' <<< "$depends")
done

echo "  unpacking: ${wanted[*]}"
(cd "$state/debs" && apt-get "${apt[@]}" download "${wanted[@]}" > "$state/download.log" 2>&1) ||
  { cat "$state/download.log" >&2; exit 1; }
for deb in "$state/debs"/*.deb; do
  dpkg -x "$deb" "$dir"
done

# One lib folder, as on a merged-/usr system, so that a program finds at run
# time the libraries it was linked with: the development links live in
# usr/lib, some run-time libraries in lib.
for folder in lib lib32 lib64; do
  if [ -d "$dir/$folder" ] && [ ! -L "$dir/$folder" ]; then
    mkdir -p "$dir/usr/$folder"
    cp -a "$dir/$folder/." "$dir/usr/$folder/"
    rm -rf "${dir:?}/$folder"
    ln -s "usr/$folder" "$dir/$folder"
  fi
done
# Links to absolute paths (libz.so -> /lib/...) point into the sysroot.
find "$dir" -type l -lname '/*' | while IFS= read -r link; do
  ln -sfn "$dir$(readlink "$link")" "$link"
done
cp "$list" "$dir/.packages"
