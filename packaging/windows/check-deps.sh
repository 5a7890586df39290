#!/usr/bin/env bash
# Proves the libraries from build-deps.sh work: links deps_check.c statically
# against libarchive, liblzma, libbz2, zlib and libdeflate with MinGW-w64,
# checks that the executable is a PE of the right kind that imports only
# Windows' own DLLs, and, where Wine can run it, reads a zip and 7z archives
# (every compression veldram must read) and compares the first 512 bytes' CRC32
# of each archive's first member with Python's.
#
#   check-deps.sh TRIPLE OUTPUT_DIR
#
# 32-bit executables are only linked and inspected: Debian's 64-bit Wine
# cannot run them (that needs the i386 wine32 package).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
triple=${1:?usage: check-deps.sh TRIPLE OUTPUT_DIR}
out=${2:?usage: check-deps.sh TRIPLE OUTPUT_DIR}
prefix=$("$here/build-deps.sh" "$triple")
mkdir -p "$out"
out=$(cd "$out" && pwd)
exe=$out/deps_check.exe

$triple-gcc-posix -O2 -Wall -Wextra -Werror -I"$prefix/include" "$here/deps_check.c" \
  -static -Wl,--no-insert-timestamp -L"$prefix/lib" \
  -larchive -llzma -lbz2 -lz -ldeflate -o "$exe"

headers=$($triple-objdump -p "$exe")
case $triple in
  x86_64-*) want='pei-x86-64' ;;
  i686-*) want='pei-i386' ;;
esac
grep -q "file format $want\$" <<< "$headers" || { echo "check-deps: $exe is not $want"; exit 1; }
imports=$(sed -n 's/^\tDLL Name: //p' <<< "$headers" | tr 'A-Z' 'a-z' | sort -u)
echo "check-deps: $triple executable ($want) imports:" $imports
for dll in $imports; do
  case $dll in
    kernel32.dll | msvcrt.dll | advapi32.dll | bcrypt.dll | user32.dll | api-ms-win-*) ;;
    *) echo "check-deps: $exe imports $dll, which is not part of Windows"; exit 1 ;;
  esac
done

if [ "$triple" != x86_64-w64-mingw32 ]; then
  echo "check-deps: $triple: linked and inspected only (no 32-bit Wine here)"
  exit 0
fi

# Archives in every form veldram reads, each with two members.
fixtures=$out/fixtures
rm -rf "$fixtures"
mkdir -p "$fixtures/members"
python3 - "$fixtures" <<'EOF'
import random, sys, zipfile, zlib
fixtures = sys.argv[1]
rng = random.Random(7)
# Compressible but not trivial: words drawn at random.
words = [bytes(rng.choice(b"abcdefgh") for _ in range(rng.randint(2, 7))) for _ in range(40)]
first = b" ".join(rng.choice(words) for _ in range(3000))[:12000]
second = bytes(rng.getrandbits(8) for _ in range(5000))
for name, data in (("first.gba", first), ("second.gba", second)):
    with open(f"{fixtures}/members/{name}", "wb") as f:
        f.write(data)
with zipfile.ZipFile(f"{fixtures}/deflate.zip", "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("first.gba", first)
    z.writestr("second.gba", second)
with zipfile.ZipFile(f"{fixtures}/stored-zip64.zip", "w", zipfile.ZIP_STORED) as z:
    with z.open("first.gba", "w", force_zip64=True) as member:
        member.write(first)
    z.writestr("second.gba", second)
with zipfile.ZipFile(f"{fixtures}/bzip2.zip", "w", zipfile.ZIP_BZIP2) as z:
    z.writestr("first.gba", first)
with zipfile.ZipFile(f"{fixtures}/lzma.zip", "w", zipfile.ZIP_LZMA) as z:
    z.writestr("first.gba", first)
with open(f"{fixtures}/expected", "w") as f:
    f.write("first.gba 512 %08x\n" % zlib.crc32(first[:512]))
EOF
archives=("$fixtures/deflate.zip" "$fixtures/stored-zip64.zip" "$fixtures/bzip2.zip" "$fixtures/lzma.zip")
# libarchive's 7z writer puts every member in one solid folder; x86 BCJ
# before LZMA is what 7-Zip does for executables.
for compression in lzma2 lzma1 bzip2 ppmd deflate; do
  (cd "$fixtures/members" && bsdtar --format 7zip --options "7zip:compression=$compression" \
    -cf "../$compression.7z" first.gba second.gba)
  archives+=("$fixtures/$compression.7z")
done
# An archive made by 7-Zip itself would carry BCJ; libarchive's writer cannot,
# so BCJ is only known to be built in (liblzma's x86 filter), not read here.

wine_env=(WINEPREFIX="$out/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LANG=C.UTF-8)
timeout 300 env "${wine_env[@]}" wine wineboot --init > /dev/null 2>&1
windows_paths=()
for archive in "${archives[@]}"; do
  windows_paths+=("Z:${archive//\//\\}")
done
env "${wine_env[@]}" wine "$exe" "${windows_paths[@]}" | tr -d '\r' > "$out/actual"
head -n 1 "$out/actual"
expected_line=$(cat "$fixtures/expected")
tail -n +2 "$out/actual" > "$out/rows"
for _ in "${archives[@]}"; do echo "$expected_line"; done > "$out/expected-rows"
if ! diff -u "$out/expected-rows" "$out/rows"; then
  echo "check-deps: wrong data or CRC32 from the archives under Wine"
  exit 1
fi
echo "check-deps: $triple read ${#archives[@]} archives under Wine: zip (deflate, stored+zip64, bzip2, lzma), 7z (lzma2, lzma1, bzip2, ppmd, deflate)"
