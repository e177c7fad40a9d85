#!/usr/bin/env bash
# The floors, checked from outside: the library of the experiment refers to
# nothing that prints, ends the process, installs a signal handler or reads
# options (its archive's undefined symbols), and no file of a floor
# includes a header of a floor above it (each project include of lib/ is
# in lib/, each of commun/ in commun/ or lib/).
# Usage: floors.sh LIBRARY_ARCHIVE SOURCE_DIR
set -euo pipefail
archive=$1 source=$2
status=0

forbidden='printf|fprintf|vprintf|vfprintf|puts|fputs|putchar|fputc|perror|stdout|stderr|exit|_exit|abort|sigaction|signal|getopt|getopt_long|isatty'
if found=$(nm -u "$archive" | awk '{print $NF}' | grep -xE "$forbidden"); then
  echo "the library refers to: $(echo $found)" >&2
  status=1
fi

# The floors from the bottom up, each with the floors it may include.
check() {
  local floor=$1 allowed=$2 file header
  for file in "$source/$floor"/*.h "$source/$floor"/*.cpp; do
    while read -r header; do
      local ok=0 dir
      for dir in $allowed; do
        [ -e "$source/$dir/$header" ] && ok=1
      done
      if [ "$ok" = 0 ]; then
        echo "${file#"$source"/} includes \"$header\", above its floor" >&2
        status=1
      fi
    done < <(sed -nE 's/^#include "([^"]+)".*/\1/p' "$file")
  done
}
check lib "lib"
check commun "commun lib"
exit "$status"
