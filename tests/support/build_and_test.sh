#!/usr/bin/env bash
# tools/build-and-test and tools/build-and-run as a user meets them where
# the packages they need are missing: as another user than root each names
# them all, with the line that installs them, and stops with status 1
# before it configures or builds anything; --list names the same packages.
# dpkg and id are stood in for by stubs in front of PATH: every package
# reads as missing, and the user is not root.
# Usage: build_and_test.sh SOURCE_DIR
set -euo pipefail
source=$1
stubs=$(mktemp -d)
trap 'rm -rf "$stubs"' EXIT
printf '#!/bin/sh\nexit 1\n' >"$stubs/dpkg"
printf '#!/bin/sh\necho 1000\n' >"$stubs/id"
# No gnuplot either: a PATH of the stubs and the base tools alone.
mkdir "$stubs/bin"
for tool in bash env cat dirname; do
  ln -s "$(command -v "$tool")" "$stubs/bin/$tool"
done
chmod +x "$stubs/dpkg" "$stubs/id"

# Each of the README's two commands, and who needs what it installs.
for pair in "build-and-test:the tests" "build-and-run:the programs"; do
  script=${pair%%:*}
  list=$("$source/tools/$script" --list | tr '\n' ' ')
  list=${list% }
  status=0
  err=$(PATH="$stubs:$stubs/bin" "$source/tools/$script" 2>&1 >/dev/null) ||
    status=$?
  expected="tools/$script: ${pair#*:} need $list; install them as root (apt-get install $list), or run this as root to have them installed"
  if [ "$status" != 1 ] || [ "$err" != "$expected" ]; then
    printf '%s: status %s, said:\n%s\nexpected status 1 and:\n%s\n' "$script" "$status" "$err" "$expected" >&2
    exit 1
  fi
done
list=$("$source/tools/build-and-test" --list | tr '\n' ' ')
list=${list% }
case $list in
  libboost-dev*libsimdjson-dev*libgtest-dev*gnuplot-nox) ;;
  *) echo "--list names: $list" >&2; exit 1 ;;
esac
[ "$("$source/tools/build-and-run" --list | tr '\n' ' ')" = \
  "libboost-dev libsimdjson-dev " ] ||
  { echo "build-and-run --list names more or less than Boost and simdjson" \
      >&2; exit 1; }
