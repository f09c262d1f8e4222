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

# Files: the program, the compressed manual page, the copyright, and README, NEWS.md and
# the changelog compressed as Debian asks (above 4 kB, and every changelog and NEWS).
dpkg-deb -c "$deb" | awk '{print $NF}' >"$work/list"
for path in ./usr/bin/tolwen ./usr/share/man/man1/tolwen.1.gz ./usr/share/doc/tolwen/copyright \
    ./usr/share/doc/tolwen/README.md.gz ./usr/share/doc/tolwen/NEWS.md.gz ./usr/share/doc/tolwen/changelog.gz; do
    grep -qx -- "$path" "$work/list" || fail "$path is missing"
done
grep -q '^\./usr/share/man/.*\.[0-9]$' "$work/list" && fail "an uncompressed manual page"
grep -v -e '^\./usr/' -e '^\./$' "$work/list" && fail "files outside /usr"
# Owners and modes: root's, 755 for folders and the program, 644 for the rest.
dpkg-deb -c "$deb" | awk '$2 != "root/root" ||
    ($1 != "drwxr-xr-x" && $1 != "-rw-r--r--" && !($1 == "-rwxr-xr-x" && $NF == "./usr/bin/tolwen")) {print}' \
    >"$work/modes"
[ -s "$work/modes" ] && fail "owners or modes: $(cat "$work/modes")"

# Fields: Depends from the binary's libraries (the C++ run-time is linked in, so
# libstdc++6 is none of them), and the decompression libraries loaded at the first
# compressed file; libcups2 only recommended, since it is loaded at the first print run.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
names=$(echo "$depends" | tr ',|' '\n\n' | awk '{print $1}')
for library in libc6 libncursesw6 libtinfo6 libutf8proc2 zlib1g liblzma5 libbz2-1.0 libzstd1; do
    grep -qxF -- "$library" <<<"$names" || fail "Depends lacks $library"
done
[[ "$depends" == *libcups* ]] && fail "Depends names libcups"
[[ "$depends" == *libstdc++* ]] && fail "Depends names libstdc++"
recommends=$(dpkg-deb -f "$deb" Recommends)
[ "$recommends" = "libcups2" ] || fail "Recommends is '$recommends', not libcups2"

# lintian: no error or warning (its notes are shown).
if ! lintian --fail-on error,warning --tag-display-limit 0 "$deb" >"$work/lintian" 2>&1; then
    fail "lintian reports errors or warnings"
fi
cat "$work/lintian"

# Unpacked: the program's --version and its manual page.
dpkg-deb -x "$deb" "$work/root"
program="$work/root/usr/bin/tolwen"
readelf -d "$program" | grep -q 'NEEDED.*libstdc++' && fail "the C++ run-time is not linked in"
# Hardening, read back from the binary: PIE, stack protector, fortified functions,
# read-only relocations and immediate binding, stack clash protection (where a function
# has a frame large enough to need it). Control flow protection is not asked for: the C
# start files of Debian 12 lack its mark, which the linker then drops from every program.
if ! hardening-check --nocfprotection "$program" >"$work/hardening" 2>&1; then
    fail "hardening-check: $(grep -v ': yes' "$work/hardening" | tr '\n' ' ')"
fi
cat "$work/hardening"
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
cmp -s "$work/root/usr/share/doc/tolwen/copyright" "$source_dir/debian/copyright" || fail "copyright differs"
for name in README.md NEWS.md; do
    zcat "$work/root/usr/share/doc/tolwen/$name.gz" | cmp -s - "$source_dir/$name" || fail "$name differs"
done
zcat "$work/root/usr/share/doc/tolwen/changelog.gz" | cmp -s - "$source_dir/debian/changelog" ||
    fail "the changelog is not debian/changelog"
zcat "$work/root/usr/share/doc/tolwen/changelog.gz" | head -n 1 | grep -qF "tolwen ($version)" ||
    fail "the changelog does not begin with $version"
# Stripped, its debug information apart (a link to it by build ID).
readelf -S "$program" | grep -q '\.debug_info' && fail "the program holds its debug information"
readelf -S "$program" | grep -q '\.gnu_debuglink' || fail "the program has no link to its debug information"

if [ "$failures" -ne 0 ]; then
    echo "package check: $failures failure(s)" >&2
    exit 1
fi
echo "package check: passed"
