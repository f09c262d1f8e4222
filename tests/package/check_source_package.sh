#!/usr/bin/env bash
# The source package, as a distribution builds it: copies of the source as it would be
# committed, at two paths, each built with `dpkg-buildpackage -us -uc` at its own time
# under another umask, time zone and locale. lintian on the first's .changes (source and
# binary), the two builds' packages compared byte for byte, each checked as a user gets
# it (check_package.sh), the CPack package compared with them file by file and field by
# field, and the end-to-end tests (debian/tests) run against the unpacked program.
#   tests/package/check_source_package.sh SCRATCH CPACK_DEB VERSION
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(cd "$1" && pwd)
cpack_deb=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
version=$3
arch=$(dpkg --print-architecture)
failures=0
fail() {
    echo "source package check: $*" >&2
    failures=$((failures + 1))
}

# A copy of the source as it would be committed: the files git tracks or would add, as
# they are in the working tree, and nothing it ignores (the build folders). Without git,
# the folder without its build folders.
# (safe.directory: also a checkout that belongs to another user, as in a CI container.)
git_top() { git -c safe.directory="$top" -C "$top" "$@"; }
copy_source() {
    local dest=$1 index tree
    mkdir -p "$dest"
    if git_top rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        index="$scratch/index.$$"
        rm -f "$index"
        GIT_INDEX_FILE=$index git_top add -A
        tree=$(GIT_INDEX_FILE=$index git_top write-tree)
        rm -f "$index"
        git_top archive --format=tar "$tree" | tar -x -C "$dest"
    else
        tar -C "$top" --exclude='./build*' --exclude=./.git -c . | tar -x -C "$dest"
    fi
}

# Builds in the folder $1 with dpkg-buildpackage and the further arguments; its output
# goes to $1.log and is shown when it fails.
build() {
    local dir=$1
    shift
    if ! (cd "$dir" && DEB_BUILD_OPTIONS="parallel=$(nproc)" dpkg-buildpackage "$@") >"$dir.log" 2>&1; then
        tail -n 40 "$dir.log" >&2
        echo "source package check: dpkg-buildpackage $* failed in $dir" >&2
        exit 1
    fi
}

# Every user may walk to the unpacked program (the tests run it as nobody too).
chmod 755 "$scratch"
first="$scratch/first/tolwen-$version"
second="$scratch/second/at/another/depth/tolwen-$version"
copy_source "$first"
copy_source "$second"
echo "== dpkg-buildpackage -us -uc in $first"
build "$first" -us -uc
echo "== dpkg-buildpackage -us -uc -b in $second (umask 002, TZ=Pacific/Kiritimati, LC_ALL=C)"
(umask 002 && TZ=Pacific/Kiritimati LC_ALL=C build "$second" -us -uc -b)

out1=$(dirname "$first")
out2=$(dirname "$second")
changes="$out1/tolwen_${version}_$arch.changes"
deb="$out1/tolwen_${version}_$arch.deb"
dbgsym="tolwen-dbgsym_${version}_$arch.deb"
[ -f "$out1/tolwen_$version.dsc" ] || fail "no source package (.dsc)"

# lintian on the whole upload: the source package, the package and its debug symbols.
if ! lintian --fail-on error,warning --tag-display-limit 0 "$changes" >"$scratch/lintian" 2>&1; then
    fail "lintian reports errors or warnings on $changes"
fi
cat "$scratch/lintian"

# Reproducible: the same bytes from the other path, time, umask, time zone and locale.
for name in "tolwen_${version}_$arch.deb" "$dbgsym"; do
    if cmp "$out1/$name" "$out2/$name"; then
        echo "$name: the same bytes in both builds ($(sha256sum <"$out1/$name" | cut -c1-16))"
    else
        fail "$name differs between the two builds"
        command -v diffoscope >/dev/null && diffoscope "$out1/$name" "$out2/$name" | head -n 60 >&2
    fi
done

"$top/tests/package/check_package.sh" "$deb" "$first" || fail "the source package's .deb fails its check"

# Hardening as the compiler was told it, read back from the debug symbols: every unit of
# the program compiled with -O2, the stack protector and stack clash protection.
mkdir "$scratch/dbgsym"
dpkg-deb -x "$out1/$dbgsym" "$scratch/dbgsym"
find "$scratch/dbgsym" -name '*.debug' -exec readelf --debug-dump=info {} + 2>/dev/null |
    sed -n 's/.*DW_AT_producer.*: \(GNU C++.*-std=c++20.*\)$/\1/p' | sort -u >"$scratch/producers"
[ -s "$scratch/producers" ] || fail "no compile unit of the program in its debug symbols"
while IFS= read -r producer; do
    for flag in -O2 -fstack-protector-strong -fstack-clash-protection; do
        [[ " $producer " == *" $flag "* ]] || fail "a unit compiled without $flag: $producer"
    done
done <"$scratch/producers"

# CPack's package holds the same files as this one (paths, modes, owners, sizes and
# bytes) and the same fields.
listing() { dpkg-deb -c "$1" | awk '$NF != "./" {print $1, $2, $3, $NF}'; }
diff -u <(listing "$cpack_deb") <(listing "$deb") || fail "CPack's package lists other files"
mkdir "$scratch/cpack-root" "$scratch/debian-root"
dpkg-deb -x "$cpack_deb" "$scratch/cpack-root"
dpkg-deb -x "$deb" "$scratch/debian-root"
diff -r "$scratch/cpack-root" "$scratch/debian-root" || fail "CPack's package holds other bytes"
for field in Package Version Architecture Maintainer Homepage Section Priority Depends Recommends Description; do
    [ "$(dpkg-deb -f "$cpack_deb" "$field")" = "$(dpkg-deb -f "$deb" "$field")" ] ||
        fail "the field $field differs: '$(dpkg-deb -f "$cpack_deb" "$field")' in CPack's package"
done

# The end-to-end tests, as autopkgtest runs them, against the unpacked program.
chmod -R go+rX "$scratch/debian-root"
if ! (cd "$first" && TOLWEN_TEST_PROGRAM="$scratch/debian-root/usr/bin/tolwen" \
        TOLWEN_TEST_BUILD="$scratch/e2e-build" debian/tests/e2e); then
    fail "the end-to-end tests fail against the unpacked package"
fi

if [ "$failures" -ne 0 ]; then
    echo "source package check: $failures failure(s)" >&2
    exit 1
fi
echo "source package check: passed"
