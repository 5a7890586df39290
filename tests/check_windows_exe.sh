#!/bin/sh
# Checks that a cross-built veldram.exe is a Windows executable of the given
# format (objdump's name: pei-x86-64, pei-i386) and imports no DLL beyond
# those every Windows has, so that it runs on its own.
#   check_windows_exe.sh EXE FORMAT
set -eu
exe=$1
format=$2
objdump=x86_64-w64-mingw32-objdump
headers=$($objdump -p "$exe")
if ! printf '%s\n' "$headers" | grep -q "file format $format\$"; then
  echo "$exe is not a $format executable:" >&2
  printf '%s\n' "$headers" | grep 'file format' >&2
  exit 1
fi
dlls=$(printf '%s\n' "$headers" | sed -n 's/^[[:space:]]*DLL Name: //p')
foreign=$(printf '%s\n' "$dlls" | grep -viE '^(kernel32|msvcrt|user32|advapi32|shell32|ws2_32|bcrypt|ntdll|api-ms-win-.*)\.dll$' || true)
if [ -n "$foreign" ]; then
  echo "$exe needs DLLs that Windows does not bring:" $foreign >&2
  exit 1
fi
echo "$exe: $format, importing only" $dlls
