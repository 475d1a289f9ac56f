#!/bin/bash
# Sets up what Orvento needs and runs every test, warnings as errors: a
# normal build (build-test/), a build with AddressSanitizer and
# UndefinedBehaviorSanitizer (build-asan/), and the process runner's tests
# under ThreadSanitizer (build-tsan/). A build that finds no test fails.
# Before the builds, scripts/check-layers.py checks that the libraries keep
# their layers.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

"$root/scripts/setup.sh"

# Before anything is built: a library that includes a folder it does not
# link, or links one above it or one it does not use, fails here in a second.
echo "== layers"
python3 "$root/scripts/check-layers.py" "$root"

export QT_QPA_PLATFORM=offscreen
jobs="$(nproc)"
ctest_args=(--output-on-failure --no-tests=error -j"$jobs")
# What makes the three builds cheaper without changing what they check
# (cmake/CommonConfig.cmake says why each one helps).
cheaper=(-DORVENTO_LINKER=lld -DORVENTO_DEBUG_INFO=-g1 -DORVENTO_PCH=ON)

echo "== normal build"
"$root/scripts/build.sh" "$root/build-test" \
    -DORVENTO_BUILD_TESTS=ON -DORVENTO_BUILD_BENCH=ON -DORVENTO_WERROR=ON -DORVENTO_SANITIZE= "${cheaper[@]}"
ctest --test-dir "$root/build-test" "${ctest_args[@]}"

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
"$root/scripts/build.sh" "$root/build-asan" \
    -DORVENTO_BUILD_TESTS=ON -DORVENTO_BUILD_BENCH=OFF -DORVENTO_WERROR=ON -DORVENTO_SANITIZE=address,undefined "${cheaper[@]}"
ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" \
LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0" \
UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    ctest --test-dir "$root/build-asan" "${ctest_args[@]}"

echo "== ThreadSanitizer (process runner)"
mapfile -t tsan_targets < <(grep -v '^#' "$root/tests/tsan-targets.txt" | grep .)
BUILD_TARGETS="${tsan_targets[*]}" "$root/scripts/build.sh" "$root/build-tsan" \
    -DORVENTO_BUILD_TESTS=ON -DORVENTO_BUILD_BENCH=OFF -DORVENTO_WERROR=ON -DORVENTO_SANITIZE=thread "${cheaper[@]}"
regex="$(IFS='|'; echo "^(${tsan_targets[*]})\$")"
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/tsan.supp" \
    ctest --test-dir "$root/build-tsan" "${ctest_args[@]}" -R "$regex"
