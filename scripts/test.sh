#!/bin/bash
# Sets up what Orvento needs and runs every test, warnings as errors: a
# normal build (build-test/), a build with AddressSanitizer and
# UndefinedBehaviorSanitizer (build-asan/), and the process runner's tests
# under ThreadSanitizer (build-tsan/). A build that finds no test fails.
# Before the builds, scripts/check-layers.py checks that the libraries keep
# their layers.
#
# The tests of one build use about one core of two: the next build is made
# meanwhile, at the lowest priority, so that it takes only what the tests
# leave (and the tests prove that they do not need an idle machine).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

"$root/scripts/setup.sh"

# Before anything is built: a library that includes a folder it does not
# link, or links one above it or one it does not use, fails here in a second.
# The time since the script started, on each phase's line.
elapsed() { printf '%d:%02d' $((SECONDS / 60)) $((SECONDS % 60)); }

echo "== layers ($(elapsed))"
python3 "$root/scripts/check-layers.py" "$root"

export QT_QPA_PLATFORM=offscreen
jobs="$(nproc)"
ctest_args=(--output-on-failure --no-tests=error -j"$jobs")
# What makes the three builds cheaper without changing what they check
# (cmake/CommonConfig.cmake says why each one helps).
cheaper=(-DORVENTO_LINKER=lld -DORVENTO_DEBUG_INFO=-g1 -DORVENTO_PCH=ON)
mapfile -t tsan_targets < <(grep -v '^#' "$root/tests/tsan-targets.txt" | grep .)

build_asan() {
    "$root/scripts/build.sh" "$root/build-asan" -DORVENTO_BUILD_TESTS=ON -DORVENTO_BUILD_BENCH=OFF \
        -DORVENTO_WERROR=ON -DORVENTO_SANITIZE=address,undefined -DORVENTO_OPTIMIZE=-Og "${cheaper[@]}"
}
build_tsan() {
    BUILD_TARGETS="${tsan_targets[*]}" "$root/scripts/build.sh" "$root/build-tsan" -DORVENTO_BUILD_TESTS=ON \
        -DORVENTO_BUILD_BENCH=OFF -DORVENTO_WERROR=ON -DORVENTO_SANITIZE=thread -DORVENTO_OPTIMIZE=-Og \
        "${cheaper[@]}"
}

# Runs `build` at the lowest priority in the background, in a process
# group of its own (ended with the script, however the script ends), its
# output in `log`; `finish_build` waits for it and fails, with the log,
# when it did.
build_pid=
trap '[[ -z $build_pid ]] || kill -- "-$build_pid" 2>/dev/null || true' EXIT
start_build() {
    local build="$1" log="$2"
    setsid nice -n 19 bash -c "$(declare -f "$build"); $(declare -p root cheaper tsan_targets); $build" \
        >"$log" 2>&1 &
    build_pid=$!
}
finish_build() {
    local log="$1"
    if ! wait "$build_pid"; then
        cat "$log" >&2
        echo "The build of $log failed." >&2
        exit 1
    fi
    build_pid=
    tail -n 1 "$log"
}

echo "== normal build ($(elapsed))"
"$root/scripts/build.sh" "$root/build-test" \
    -DORVENTO_BUILD_TESTS=ON -DORVENTO_BUILD_BENCH=ON -DORVENTO_WERROR=ON -DORVENTO_SANITIZE= "${cheaper[@]}"
mkdir -p "$root/build-asan"
start_build build_asan "$root/build-asan/build.log"
ctest --test-dir "$root/build-test" "${ctest_args[@]}"

echo "== AddressSanitizer + UndefinedBehaviorSanitizer ($(elapsed))"
finish_build "$root/build-asan/build.log"
mkdir -p "$root/build-tsan"
start_build build_tsan "$root/build-tsan/build.log"
ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" \
LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0" \
UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    ctest --test-dir "$root/build-asan" "${ctest_args[@]}"

echo "== ThreadSanitizer (process runner) ($(elapsed))"
finish_build "$root/build-tsan/build.log"
regex="$(IFS='|'; echo "^(${tsan_targets[*]})\$")"
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/tsan.supp" \
    ctest --test-dir "$root/build-tsan" "${ctest_args[@]}" -R "$regex"
echo "== done ($(elapsed))"
