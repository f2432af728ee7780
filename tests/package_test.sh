#!/usr/bin/env bash
# Installs the build into a scratch prefix and builds the Debian package from it; checks
# that exactly the program and its documents go in, the manual page and the changelog
# compressed and current, that the package's fields are filled, that lintian (when it is
# installed) finds nothing wrong with it, and that the packaged program runs a roll call.
# Usage: package_test.sh BUILD_DIR
set -euo pipefail
build=$1
source_dir=$(sed -n 's/^tolvank_SOURCE_DIR:STATIC=//p' "$build/CMakeCache.txt")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

expected="bin/tolvank
lib/tolvank/tolvank-workbook
share/doc/tolvank/README.md
share/doc/tolvank/changelog.gz
share/doc/tolvank/copyright
share/doc/tolvank/sample.tbl
share/man/man1/tolvank.1.gz"
# A static binary brings lintian word that its static link is meant.
# (grep reads all of objdump's output: with -q it could stop early, and under pipefail the
# writer's SIGPIPE would fail the pipeline and make a dynamic binary look static.)
if ! objdump -p "$build/tolvank" | grep ' NEEDED ' >/dev/null; then
  expected=$(printf '%s\nshare/lintian/overrides/tolvank\n' "$expected" | LC_ALL=C sort)
fi

cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
installed=$(cd "$scratch/prefix" && find . -type f | sed 's#^\./##' | LC_ALL=C sort)
if [ "$installed" != "$expected" ]; then
  printf 'cmake --install put:\n%s\nexpected:\n%s\n' "$installed" "$expected"
  exit 1
fi

if ! command -v dpkg-deb >/dev/null || ! command -v dpkg-shlibdeps >/dev/null; then
  echo "dpkg-deb or dpkg-shlibdeps missing: the package is not checked"
  exit 0
fi
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/package" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; exit 1; }
deb=$(ls "$scratch"/package/*.deb)
packaged=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $NF}' | sed 's#^\./usr/##' | LC_ALL=C sort)
if [ "$packaged" != "$expected" ]; then
  printf 'the package holds:\n%s\nexpected:\n%s\n' "$packaged" "$expected"
  exit 1
fi
for field in Package Version Maintainer Description Section; do
  value=$(dpkg-deb -f "$deb" "$field")
  [ -n "$value" ] || { echo "empty package field: $field"; exit 1; }
done

dpkg-deb -x "$deb" "$scratch/root"
# Depends follows from what the binary links: the C library and libcsv when it links
# them as shared libraries; when it is static, the libc6 of the glibc it was linked with
# alone, whose gconv modules its iconv loads for UTF-16 and Windows-1252.
depends=$(dpkg-deb -f "$deb" Depends)
needed=$(objdump -p "$scratch/root/usr/bin/tolvank" | awk '$1 == "NEEDED" {print $2}')
if [ -n "$needed" ]; then
  grep -q 'libc6' <<<"$depends" || { echo "Depends lacks libc6: $depends"; exit 1; }
  if grep -q '^libcsv' <<<"$needed"; then
    grep -q 'libcsv3' <<<"$depends" || { echo "Depends lacks libcsv3: $depends"; exit 1; }
  fi
else
  glibc=$(getconf GNU_LIBC_VERSION | sed 's/^glibc //')
  major=${glibc%%.*}
  minor=${glibc#*.}
  minor=${minor%%.*}
  grep -qF "libc6 (>= $major.$minor), libc6 (<< $major.$((minor + 1)))" <<<"$depends" ||
    { echo "a static binary with Depends: $depends"; exit 1; }
fi
# The writer of --workbook is linked dynamically with libxlsxwriter, whose package the
# package depends on, as dpkg-shlibdeps finds.
objdump -p "$scratch/root/usr/lib/tolvank/tolvank-workbook" | grep -q 'NEEDED *libxlsxwriter' ||
  { echo "tolvank-workbook does not link libxlsxwriter"; exit 1; }
grep -q 'libxlsxwriter4' <<<"$depends" || { echo "Depends lacks libxlsxwriter4: $depends"; exit 1; }
doc=$scratch/root/usr/share/doc/tolvank
zcat "$scratch/root/usr/share/man/man1/tolvank.1.gz" | cmp - "$source_dir/man/tolvank.1" ||
  { echo "the packaged manual page is not man/tolvank.1"; exit 1; }
zcat "$doc/changelog.gz" | cmp - "$source_dir/packaging/changelog" ||
  { echo "the packaged changelog is not packaging/changelog"; exit 1; }
version=$(dpkg-deb -f "$deb" Version)
[ "$(zcat "$doc/changelog.gz" | sed -n 1p)" = "tolvank ($version) unstable; urgency=medium" ] ||
  { echo "the changelog's latest entry is not version $version"; exit 1; }
grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' <(sed -n 1p "$doc/copyright") ||
  { echo "the copyright file is not in the machine-readable format"; exit 1; }

if command -v lintian >/dev/null; then
  # Informational tags that stay, and why:
  # - hardening-no-bindnow, hardening-no-fortify-functions: Debian's own builds add
  #   -Wl,-z,now and -D_FORTIFY_SOURCE=2 through dpkg-buildflags; CPack packages the binary
  #   as the project's own build flags made it, which leave those to whoever builds.
  # - binary-has-unneeded-section: CPack strips with plain strip, which keeps the
  #   compilers' version notes in .comment.
  allowed='^I: tolvank: (hardening-no-bindnow|hardening-no-fortify-functions|binary-has-unneeded-section) '
  tags=$(lintian --allow-root --pedantic --display-info --fail-on none "$deb") ||
    { echo "lintian did not run"; exit 1; }
  unexpected=$(grep -E '^[A-Z]: ' <<<"$tags" | grep -Ev "$allowed" || true)
  [ -z "$unexpected" ] || { printf 'lintian on %s:\n%s\n' "$(basename "$deb")" "$unexpected"; exit 1; }
else
  echo "lintian missing: the package is not checked by it"
fi
cd "$scratch"
status=0
printf '3b02+. ' | "$scratch/root/usr/bin/tolvank" "$scratch/root/usr/share/doc/tolvank/sample.tbl" \
  >out 2>err || status=$?
[ "$status" -eq 1 ] || { echo "the packaged program ended with $status"; cat err; exit 1; }
grep -q 'PRESENTt: \[3B02\]-\[Elin\]' out || { echo "the packaged program did not mark"; cat out; exit 1; }
# --workbook finds its writer where the package put it, from the program's own place.
"$scratch/root/usr/bin/tolvank" --workbook report.xlsx "$scratch/root/usr/share/doc/tolvank/sample.tbl" ||
  { echo "the packaged program wrote no workbook"; exit 1; }
[ "$(head -c 2 report.xlsx)" = PK ] || { echo "the packaged workbook is no zip file"; exit 1; }
echo "install and package: ok ($(basename "$deb"))"
