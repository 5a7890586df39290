#!/usr/bin/env bash
# Installs the build into a scratch prefix, then checks that the installed
# binary lists an example image, that the manual page renders cleanly and
# that the licence and changelog are beside it.
#   install_test.sh BUILD_DIR SOURCE_DIR [EMULATOR...]
# EMULATOR runs a binary built for another machine (qemu-user).
set -euo pipefail
build=$1
source=$2
shift 2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" > /dev/null
test -x "$prefix/bin/veldram"
test -f "$prefix/share/man/man1/veldram.1.gz"
grep -q '^License: Expat$' "$prefix/share/doc/veldram/copyright"
zcat "$prefix/share/doc/veldram/changelog.gz" | grep -q '^veldram ('

listing=$("$@" "$prefix/bin/veldram" -p "$source/examples/hello.gba")
grep -q "^ARGV0\]=$prefix/bin/veldram\$" <<< "$listing"
grep -q "VELDRAM DEMO" <<< "$listing"
grep -q "\[by Nintendo (1)\]" <<< "$listing"

warnings=$(MANWIDTH=80 man --warnings -l "$prefix/share/man/man1/veldram.1.gz" 2>&1 > /dev/null)
if [ -n "$warnings" ]; then
  echo "the manual page renders with warnings:" >&2
  echo "$warnings" >&2
  exit 1
fi
for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS"; do
  MANWIDTH=80 man -l "$prefix/share/man/man1/veldram.1.gz" 2>/dev/null | grep -q "^$section" ||
    { echo "the manual page lacks $section" >&2; exit 1; }
done
# The manual lists the options --help lists, in its order, and its synopsis
# names the same letters: both come from one table in the program.
help=$("$@" "$prefix/bin/veldram" --help)
manual=$(sed -n '/^\.SH OPTIONS/,/^\.SH OUTPUT/p' "$source/doc/veldram.1")
# A letter that takes a value is listed with it: "-t N", ".BI \-t " N"".
help_options=$(sed -n 's/^  \(-[^ ]*\( [A-Z]\)\?\) - .*/\1/p' <<< "$help")
manual_options=$(grep -A1 '^\.TP$' <<< "$manual" |
  sed -n -e 's/^\.B \(\\-.*\)$/\1/p' -e 's/^\.BI \(\\-[a-z]\) " \([A-Z]\)"$/\1 \2/p' | sed 's/\\-/-/g')
if [ "$help_options" != "$manual_options" ]; then
  printf 'the manual lists the options\n%s\nbut --help lists\n%s\n' "$manual_options" "$help_options" >&2
  exit 1
fi
help_letters=$(sed -n 's/^Usage: .* \[-\([a-z]*\)\]\( \[-[a-z] [A-Z]\]\)* \[--\] files\.\.\.$/\1/p' <<< "$help")
grep -qx "\.RB \[ \\\\-$help_letters ]" "$source/doc/veldram.1" ||
  { echo "the manual's synopsis does not name the letters -$help_letters" >&2; exit 1; }
# and each letter with a value, as ".RB [ \-t" then ".IR N ]"
for option in $(grep '^Usage: ' <<< "$help" | grep -o '\[-[a-z] [A-Z]\]' | tr -d '[]-' | tr ' ' ':'); do
  grep -A1 -x "\.RB \[ \\\\-${option%:*}" "$source/doc/veldram.1" | grep -qx "\.IR ${option#*:} ]" ||
    { echo "the manual's synopsis does not name -${option%:*} ${option#*:}" >&2; exit 1; }
done
echo "installed and checked under $prefix"
