#!/bin/bash
# Configures and builds one build folder. Every option the caller cares
# about is passed each time, so a folder never keeps a choice made by
# another script.
#   BUILD_TARGETS="a b" scripts/build.sh BUILD_DIR [cmake arguments...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="$1"
shift
mkdir -p "$dir"
if ! cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >"$dir/configure.log" 2>&1; then
    cat "$dir/configure.log" >&2
    echo "Configuring $dir failed (log: $dir/configure.log)." >&2
    exit 1
fi
read -r -a targets <<<"${BUILD_TARGETS:-all}"
cmake --build "$dir" -j"$(nproc)" --target "${targets[@]}"
