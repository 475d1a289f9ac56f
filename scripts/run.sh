#!/bin/bash
# Sets up what Orvento needs, builds it in build/ and starts it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
BUILD_TARGETS=orvento "$root/scripts/build.sh" "$root/build" -DORVENTO_BUILD_TESTS=OFF -DORVENTO_BUILD_BENCH=OFF
exec "$root/build/orvento"
