#!/usr/bin/env bash
# Checks a Debian package of tolwen as a user gets it: its files and fields, lintian's
# verdict, and the unpacked program and manual page at work.
#   tests/package/check_package.sh DEB [SOURCE_DIR]
set -euo pipefail
deb=$1
source_dir=${2:-$(cd "$(dirname "$0")/../.." && pwd)}
work=$(mktemp -d "${TMPDIR:-/tmp}/tolwen-package-XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "package check: $*" >&2
    failures=$((failures + 1))
}

version=$(dpkg-deb -f "$deb" Version)
echo "== $deb: tolwen $version"

# Files: the program, the compressed manual page, the copyright, README and changelog.
dpkg-deb -c "$deb" | awk '{print $NF}' >"$work/list"
for path in ./usr/bin/tolwen ./usr/share/man/man1/tolwen.1.gz ./usr/share/doc/tolwen/copyright \
    ./usr/share/doc/tolwen/README.md ./usr/share/doc/tolwen/changelog.gz; do
    grep -qx -- "$path" "$work/list" || fail "$path is missing"
done
grep -q '^\./usr/share/man/.*\.[0-9]$' "$work/list" && fail "an uncompressed manual page"
grep -v -e '^\./usr/' -e '^\./$' "$work/list" && fail "files outside /usr"

# Fields: Depends from the binary's libraries, the C++ run-time among them (linked
# dynamically), and the decompression libraries loaded at the first compressed file;
# libcups2 only recommended, since it is loaded at the first print run.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
names=$(echo "$depends" | tr ',|' '\n\n' | awk '{print $1}')
for library in libc6 libstdc++6 libncursesw6 libtinfo6 zlib1g liblzma5 libbz2-1.0 libzstd1; do
    grep -qxF -- "$library" <<<"$names" || fail "Depends lacks $library"
done
[[ "$depends" == *libcups* ]] && fail "Depends names libcups"
recommends=$(dpkg-deb -f "$deb" Recommends)
[ "$recommends" = "libcups2" ] || fail "Recommends is '$recommends', not libcups2"

# lintian: no error (its warnings and notes are shown).
if ! lintian --fail-on error --tag-display-limit 0 "$deb" >"$work/lintian" 2>&1; then
    fail "lintian reports errors"
fi
cat "$work/lintian"

# Unpacked: the program's --version and its manual page.
dpkg-deb -x "$deb" "$work/root"
program="$work/root/usr/bin/tolwen"
readelf -d "$program" | grep -q 'NEEDED.*libstdc++' || fail "the C++ run-time is linked in"
if ! "$program" --version >"$work/version" 2>&1; then fail "--version ended with an error"; fi
cat "$work/version"
[ "$(sed -n 1p "$work/version")" = "tolwen $version" ] || fail "--version does not begin with 'tolwen $version'"
sed -n 2p "$work/version" | grep -q '^Copyright (C) [0-9]\{4\} the tolwen authors$' || fail "no copyright line"
sed -n 3p "$work/version" | grep -q '^License MIT' || fail "no licence line"

page="$work/root/usr/share/man/man1/tolwen.1.gz"
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 MANPAGER=cat man --warnings -l "$page" 2>&1 >/dev/null || echo "man failed")
[ -z "$warnings" ] || fail "man -l warns: $warnings"
# The page's text with each run of blanks as one (justified lines spread words).
LC_ALL=C.UTF-8 MANWIDTH=80 MANPAGER=cat man -l "$page" 2>/dev/null | tr -s ' ' >"$work/page" || fail "man -l failed"
for part in "tolwen $version" SYNOPSIS COPYRIGHT "License MIT" "/usr/share/doc/tolwen/copyright"; do
    grep -qF -- "$part" "$work/page" || fail "the manual page lacks '$part'"
done
cmp -s "$work/root/usr/share/doc/tolwen/copyright" "$source_dir/doc/copyright" || fail "copyright differs"
cmp -s "$work/root/usr/share/doc/tolwen/README.md" "$source_dir/README.md" || fail "README.md differs"
zcat "$work/root/usr/share/doc/tolwen/changelog.gz" | head -n 1 | grep -qF "tolwen ($version)" ||
    fail "the changelog does not begin with $version"

if [ "$failures" -ne 0 ]; then
    echo "package check: $failures failure(s)" >&2
    exit 1
fi
echo "package check: passed"
