#!/bin/bash
# Sets up what Orvento needs and runs every test: a normal build, a build
# with AddressSanitizer and UndefinedBehaviorSanitizer, and the process
# runner's tests under ThreadSanitizer.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"

export QT_QPA_PLATFORM=offscreen
jobs="$(nproc)"

echo "== normal build"
"$root/scripts/build.sh" "$root/build"
ctest --test-dir "$root/build" --output-on-failure -j"$jobs"

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
"$root/scripts/build.sh" "$root/build-asan" \
    -DORVENTO_SANITIZE=address,undefined -DORVENTO_BUILD_BENCH=OFF
ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" \
LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0" \
UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    ctest --test-dir "$root/build-asan" --output-on-failure -j"$jobs"

if [[ -f "$root/tests/tsan-targets.txt" ]]; then
    echo "== ThreadSanitizer (process runner)"
    mapfile -t tsan_targets < <(grep -v '^#' "$root/tests/tsan-targets.txt" | grep .)
    BUILD_TARGETS="${tsan_targets[*]}" "$root/scripts/build.sh" "$root/build-tsan" \
        -DORVENTO_SANITIZE=thread -DORVENTO_BUILD_BENCH=OFF
    regex="$(IFS='|'; echo "^(${tsan_targets[*]})\$")"
    TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/tsan.supp" \
        ctest --test-dir "$root/build-tsan" --output-on-failure -R "$regex"
fi
