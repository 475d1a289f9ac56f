#!/bin/bash
# Configures and builds one build folder.
#   BUILD_TARGETS="a b" scripts/build.sh BUILD_DIR [extra cmake arguments...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="$1"
shift
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVENTO_WERROR=ON "$@" >/dev/null
read -r -a targets <<<"${BUILD_TARGETS:-all}"
cmake --build "$dir" -j"$(nproc)" --target "${targets[@]}"
