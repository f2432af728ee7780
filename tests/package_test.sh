#!/usr/bin/env bash
# Installs the build into a scratch prefix and builds the Debian package from it; checks
# that exactly the program, its manual page, the README and the sample table go in, that
# the package's fields are filled, and that the packaged program runs a roll call.
# Usage: package_test.sh BUILD_DIR
set -euo pipefail
build=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

expected="bin/tolvank
share/doc/tolvank/README.md
share/doc/tolvank/sample.tbl
share/man/man1/tolvank.1"

cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
installed=$(cd "$scratch/prefix" && find . -type f | sed 's#^\./##' | sort)
if [ "$installed" != "$expected" ]; then
  printf 'cmake --install put:\n%s\nexpected:\n%s\n' "$installed" "$expected"
  exit 1
fi

if ! command -v dpkg-deb >/dev/null || ! command -v dpkg-shlibdeps >/dev/null; then
  echo "dpkg-deb or dpkg-shlibdeps missing: the package is not checked"
  exit 0
fi
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/package" >/dev/null
deb=$(ls "$scratch"/package/*.deb)
packaged=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $NF}' | sed 's#^\./usr/##' | sort)
if [ "$packaged" != "$expected" ]; then
  printf 'the package holds:\n%s\nexpected:\n%s\n' "$packaged" "$expected"
  exit 1
fi
for field in Package Version Maintainer Description Depends Section; do
  value=$(dpkg-deb -f "$deb" "$field")
  [ -n "$value" ] || { echo "empty package field: $field"; exit 1; }
done
dpkg-deb -f "$deb" Depends | grep -q 'libc6' || { echo "Depends lacks libc6"; exit 1; }

dpkg-deb -x "$deb" "$scratch/root"
cd "$scratch"
status=0
printf '3b02+. ' | "$scratch/root/usr/bin/tolvank" "$scratch/root/usr/share/doc/tolvank/sample.tbl" \
  >out 2>err || status=$?
[ "$status" -eq 1 ] || { echo "the packaged program ended with $status"; cat err; exit 1; }
grep -q 'PRESENTt: \[3B02\]-\[Elin\]' out || { echo "the packaged program did not mark"; cat out; exit 1; }
echo "install and package: ok ($(basename "$deb"))"
