#!/usr/bin/env bash
# Cross-builds the static libraries that veldram.exe links and Debian does not
# ship for MinGW-w64: libarchive (zip and 7z reading) with liblzma and libbz2,
# libdeflate, and expat (XML DATs). The sources are Debian's own source packages at the versions
# in deps.lock, fetched with apt-get source; zlib is Debian's libz-mingw-w64-dev.
#
#   build-deps.sh TRIPLE            build the prefix if needed, print its path
#   build-deps.sh --prefix TRIPLE   print the prefix's path only
#
# TRIPLE is x86_64-w64-mingw32 or i686-w64-mingw32. The prefix lies outside the
# source tree, so that every clone on the machine shares it:
#   ${VELDRAM_DEPS_CACHE:-$HOME/.cache/veldram}/mingw/TRIPLE-KEY/
# where KEY is a hash of deps.lock and of this script. A prefix exists only
# once complete (it is renamed into place at the end), so a build that was
# interrupted is started again, and a complete one is reused as it is. It holds
# include/, lib/ (libarchive.a, liblzma.a, libbz2.a, libdeflate.a, libexpat.a) and
# licenses/ (each library's Debian copyright file, zlib's among them).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
lock=$here/deps.lock
jobs=${JOBS:-3}

print_only=no
if [ "${1:-}" = --prefix ]; then
  print_only=yes
  shift
fi
triple=${1:-}
case $triple in
  x86_64-w64-mingw32 | i686-w64-mingw32) ;;
  *) echo "usage: $0 [--prefix] x86_64-w64-mingw32|i686-w64-mingw32" >&2; exit 2 ;;
esac

key=$(cat "$lock" "$here/build-deps.sh" | sha256sum | cut -c1-16)
root=${VELDRAM_DEPS_CACHE:-${HOME:?}/.cache/veldram}/mingw
prefix=$root/$triple-$key
if [ $print_only = yes ]; then
  echo "$prefix"
  exit 0
fi

say() { echo "build-deps: $*" >&2; }

mkdir -p "$root"
# Two builds at once (two clones, or make -j) wait for each other.
exec 9> "$root/$triple-$key.lock"
flock 9
if [ -f "$prefix/deps.lock" ]; then
  say "reusing $prefix"
  echo "$prefix"
  exit 0
fi

started=$(date +%s)
work=$root/$triple-$key.partial
rm -rf "$work" "$prefix"
mkdir -p "$work" "$root/sources"
stage=$work/prefix
mkdir -p "$stage/include" "$stage/lib" "$stage/licenses"

# --- sources -----------------------------------------------------------------

mapfile -t pins < <(grep -v '^#' "$lock" | grep .)

# apt-get source needs a deb-src entry for each deb entry of Debian's archive.
ensure_deb_src() {
  if apt-cache showsrc bzip2 2>/dev/null | grep -q '^Package:'; then
    return
  fi
  local list=/etc/apt/sources.list.d/debian-src.sources
  if [ "$(id -u)" != 0 ]; then
    say "apt has no deb-src entry; as root, run: sed 's/^Types: deb\$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources > $list; apt-get update"
    exit 1
  fi
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources > "$list"
  else
    grep '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' > /etc/apt/sources.list.d/debian-src.list
  fi
  say "added deb-src entries; apt-get update"
  apt-get update -q >&2
}

fetch() {
  local package=$1 version=$2
  local dsc=$root/sources/${package}_${version#*:}.dsc
  if [ ! -f "$dsc" ]; then
    ensure_deb_src
    (cd "$root/sources" && apt-get source -q --download-only "$package=$version" >&2)
  fi
  dpkg-source -q --no-check -x "$dsc" "$work/$package" >/dev/null
}

for pin in "${pins[@]}"; do
  read -r package version <<< "$pin"
  fetch "$package" "$version"
done

# --- toolchain ---------------------------------------------------------------

cc=$triple-gcc-posix
ar=$triple-ar
# No build path and no build time in the objects: each package's date comes
# from its changelog, as dpkg-buildpackage would set it.
base_cflags="-O2 -ffile-prefix-map=$work=."
epoch_of() { dpkg-parsechangelog -l "$work/$1/debian/changelog" -STimestamp; }

# --- bzip2 (Makefile only; the library is seven files) -----------------------
# bzlib.h declares plain functions (WINAPI on Windows) unless BZ_IMPORT is
# defined, so the library and libarchive agree without further flags.

say "bzip2"
(
  cd "$work/bzip2"
  export SOURCE_DATE_EPOCH; SOURCE_DATE_EPOCH=$(epoch_of bzip2)
  printf '%s\n' blocksort huffman crctable randtable compress decompress bzlib |
    xargs -P "$jobs" -I{} $cc $base_cflags -D_FILE_OFFSET_BITS=64 -c {}.c -o {}.o
  $ar rcD "$stage/lib/libbz2.a" blocksort.o huffman.o crctable.o randtable.o compress.o decompress.o bzlib.o
  cp bzlib.h "$stage/include/"
) >&2

# --- xz-utils: liblzma only --------------------------------------------------

say "xz-utils"
(
  cd "$work/xz-utils"
  export SOURCE_DATE_EPOCH; SOURCE_DATE_EPOCH=$(epoch_of xz-utils)
  ./configure -q --host="$triple" --prefix="$stage" CC="$cc" CFLAGS="$base_cflags" \
    --disable-shared --enable-static --enable-threads=vista \
    --disable-xz --disable-xzdec --disable-lzmadec --disable-lzmainfo --disable-lzma-links \
    --disable-scripts --disable-doc --disable-nls
  make -s -j "$jobs" -C src/liblzma
  make -s -C src/liblzma install
) >&2
rm -f "$stage/lib/liblzma.la"
rm -rf "$stage/lib/pkgconfig"

# --- libarchive: the library only, reading what veldram needs ---------------
# With zlib, liblzma and libbz2; without crypto libraries, XML, iconv, ACLs,
# extended attributes and the other compressors. Encrypted zip members are
# then recognised but not decrypted. Whether zlib needs ZLIB_WINAPI is given
# (Debian's is built without it): libarchive's check would run a test program,
# which a cross build cannot.

say "libarchive"
(
  cd "$work/libarchive"
  export SOURCE_DATE_EPOCH; SOURCE_DATE_EPOCH=$(epoch_of libarchive)
  off=""
  for option in MBEDTLS NETTLE OPENSSL LIBB2 LZ4 LZO ZSTD LIBXML2 EXPAT PCREPOSIX LIBGCC CNG \
                TAR CPIO CAT XATTR ACL ICONV TEST INSTALL WERROR; do
    off="$off -DENABLE_$option=OFF"
  done
  # shellcheck disable=SC2086
  cmake -S . -B cross-build -G Ninja -Wno-dev $off \
    -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_C_COMPILER="$cc" -DCMAKE_RC_COMPILER="$triple-windres" \
    -DCMAKE_AR="$(command -v "$ar")" \
    -DCMAKE_FIND_ROOT_PATH="$stage;/usr/$triple" -DCMAKE_FIND_ROOT_PATH_MODE_PROGRAM=NEVER \
    -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS_RELEASE="-DNDEBUG" \
    -DCMAKE_C_FLAGS="$base_cflags -DLZMA_API_STATIC" \
    -DENABLE_LZMA=ON -DENABLE_BZip2=ON -DENABLE_ZLIB=ON -DPOSIX_REGEX_LIB=NONE \
    -DZLIB_INCLUDE_DIR="/usr/$triple/include" -DZLIB_LIBRARY="/usr/$triple/lib/libz.a" \
    -DZLIB_WINAPI=OFF -DZLIB_WINAPI_WITH_LIB="/usr/$triple/lib/libz.a" \
    -DBZIP2_INCLUDE_DIR="$stage/include" -DBZIP2_LIBRARIES="$stage/lib/libbz2.a" \
    -DLIBLZMA_INCLUDE_DIR="$stage/include" -DLIBLZMA_LIBRARY="$stage/lib/liblzma.a" > build.log
  grep -E '^-- Found (ZLIB|BZip2|LibLZMA)' build.log
  cmake --build cross-build --target archive_static -j "$jobs" > build-ninja.log
  cp cross-build/libarchive/libarchive*.a "$stage/lib/libarchive.a"
  cp libarchive/archive.h libarchive/archive_entry.h "$stage/include/"
) >&2
# The features asked for, as libarchive's configuration found them.
for define in HAVE_LIBLZMA HAVE_LIBBZ2 HAVE_LIBZ HAVE_ZLIB_H HAVE_LZMA_H HAVE_BZLIB_H; do
  grep -q "^#define $define 1" "$work/libarchive/cross-build/config.h" || { say "libarchive built without $define"; exit 1; }
done

# --- libdeflate: the static library --------------------------------------------

say "libdeflate"
(
  cd "$work/libdeflate"
  export SOURCE_DATE_EPOCH; SOURCE_DATE_EPOCH=$(epoch_of libdeflate)
  make -s -j "$jobs" CC="$cc" AR="$ar" CFLAGS="$base_cflags" libdeflatestatic.lib
  cp libdeflatestatic.lib "$stage/lib/libdeflate.a"
  cp libdeflate.h "$stage/include/"
) >&2

# --- expat: the static library, with DTD support -------------------------------
# Debian builds expat with autotools, whose configure defines XML_DTD and
# XML_NS as 1; CMake's configuration header defines them empty, and the
# security fixes Debian carries test XML_DTD == 1, so the header gets the
# values configure would give. With DTD support comes the bound on entity
# expansion that veldram sets.

say "expat"
(
  cd "$work/expat/expat"
  export SOURCE_DATE_EPOCH; SOURCE_DATE_EPOCH=$(epoch_of expat)
  cmake -S . -B cross-build -G Ninja -Wno-dev \
    -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_C_COMPILER="$cc" -DCMAKE_RC_COMPILER="$triple-windres" \
    -DCMAKE_AR="$(command -v "$ar")" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS_RELEASE="-DNDEBUG" -DCMAKE_C_FLAGS="$base_cflags" \
    -DEXPAT_SHARED_LIBS=OFF -DEXPAT_DTD=ON -DEXPAT_NS=ON -DEXPAT_BUILD_TOOLS=OFF -DEXPAT_BUILD_EXAMPLES=OFF \
    -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_DOCS=OFF -DEXPAT_BUILD_PKGCONFIG=OFF -DEXPAT_ENABLE_INSTALL=OFF > build.log
  sed -i 's/^#define XML_DTD$/#define XML_DTD 1/; s/^#define XML_NS$/#define XML_NS 1/' cross-build/expat_config.h
  grep -q '^#define XML_DTD 1$' cross-build/expat_config.h
  cmake --build cross-build -j "$jobs" > build-ninja.log
  cp cross-build/libexpat.a "$stage/lib/libexpat.a"
  cp lib/expat.h lib/expat_external.h "$stage/include/"
) >&2

# --- licences and the record of what was built --------------------------------

for pin in "${pins[@]}"; do
  read -r package version <<< "$pin"
  cp "$work/$package/debian/copyright" "$stage/licenses/$package.txt"
done
cp /usr/share/doc/libz-mingw-w64-dev/copyright "$stage/licenses/zlib.txt"
cp "$lock" "$stage/deps.lock"

# Archive members in a fixed order with no times, so the libraries are the
# same bytes on every machine.
for library in "$stage"/lib/*.a; do
  $triple-ranlib -D "$library"
done

mv "$stage" "$prefix"
rm -rf "$work"
say "built $prefix in $(( $(date +%s) - started )) s"
echo "$prefix"
