#!/bin/bash
# Sets up what Orvento needs, builds the program folder in build/ and starts
# the program. Warnings do not stop this build (a newer compiler may warn
# where ours does not); the test command treats them as errors.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
BUILD_TARGETS=orvento "$root/scripts/build.sh" "$root/build" \
    -DORVENTO_BUILD_TESTS=OFF -DORVENTO_BUILD_BENCH=OFF -DORVENTO_WERROR=OFF -DORVENTO_SANITIZE= -DORVENTO_LINKER= -DORVENTO_DEBUG_INFO= -DORVENTO_PCH=OFF
exec "$root/build/orvento"
