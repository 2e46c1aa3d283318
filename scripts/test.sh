#!/usr/bin/env bash
# Set-up, build and every test, in one command.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${OSMERO_BUILD_DIR:-$root/build}

bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j "$(nproc)"
(cd "$build" && ctest --output-on-failure -j "$(nproc)")
# Every fuzz harness a few seconds on its seed corpus, in a clang build of its own.
bash "$root/scripts/fuzz.sh" "${OSMERO_FUZZ_SECONDS:-3}"
