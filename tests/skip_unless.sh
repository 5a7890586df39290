#!/bin/sh
# Runs a check that needs a program, or says which package is missing and
# exits 77, which CTest counts as skipped.
#   skip_unless.sh PROGRAM PACKAGE COMMAND...
program=$1
package=$2
shift 2
if ! command -v "$program" > /dev/null 2>&1; then
  echo "SKIPPED: no $program found (apt-get install $package)"
  exit 77
fi
exec "$@"
