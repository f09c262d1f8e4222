#!/usr/bin/env bash
# Runs every fuzz target at once, each for a bounded time, from its seed corpus.
#   tests/fuzz/run_fuzzers.sh BUILD_DIR [SECONDS] [TARGET...]
# New inputs go to BUILD_DIR/fuzz-work/NAME (the committed seeds stay as they are); a
# crash or failed check leaves its input there as crash-*, and the run fails. So does a
# scratch folder that a target left behind.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
seconds=${2:-30}
shift $(( $# >= 2 ? 2 : $# ))
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(text_stream load_document catalogue_file dos_names menu key_decoder console_output
                                    terminal_output search print viewer_keys large_document long_text_stream
                                    print_answer command_line directory_scan file_replace terminal_input piece_index compressed_text catalogue_list)

work="$build/fuzz-work"
mkdir -p "$work"
export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
pids=()
for name in "${targets[@]}"; do
    mkdir -p "$work/$name"
    # A unit that runs this long counts as a hang. Generous, since all targets share the
    # machine's cores: on two cores one large document under the sanitizers takes over 10 s.
    timeout=30
    case "$name" in large_document | long_text_stream) timeout=180 ;; esac
    "$build/tests/fuzz/${name}_fuzz" -max_total_time="$seconds" -timeout="$timeout" -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$work/$name/" "$work/$name" "$here/corpus/$name" \
        >"$work/$name.log" 2>&1 &
    pids+=($!)
done
failed=0
for i in "${!targets[@]}"; do
    name=${targets[$i]}
    if wait "${pids[$i]}"; then result=ok; else result=FAILED; failed=1; fi
    runs=$(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$work/$name.log" | grep -o '[0-9]*$')
    time=$(grep -m1 -o 'Done [0-9]* runs in [0-9]* second' "$work/$name.log" | grep -o 'in [0-9]*' | grep -o '[0-9]*')
    printf 'fuzz %-15s %-6s %8s runs in %3s s\n' "$name" "$result" "${runs:-?}" "${time:-?}"
    if [ "$result" = FAILED ]; then
        grep -E 'check failed|ERROR:|SUMMARY|runtime error|Test unit written' "$work/$name.log" | head -8 | sed 's/^/    /'
    fi
done
# Each target's scratch folder is named after its process and removed by a watcher as
# soon as the target has ended, whichever way it ended.
sleep 1
for pid in "${pids[@]}"; do
    for dir in /dev/shm/tolwen-fuzz-"$pid"-* "${TMPDIR:-/tmp}"/tolwen-fuzz-"$pid"-*; do
        [ -e "$dir" ] || continue
        echo "fuzz scratch folder left behind: $dir"
        failed=1
    done
done
exit $failed
