#!/usr/bin/env bash
# Set-up, build and every test, in one command.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${OSMERO_BUILD_DIR:-$root/build}

bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j "$(nproc)"
(cd "$build" && ctest --output-on-failure -j "$(nproc)")
# Every fuzz harness, in a clang build of its own: its inputs replayed, then
# a fixed number of executions from a fixed seed, the same on every run.
bash "$root/scripts/fuzz.sh" --runs "${OSMERO_FUZZ_RUNS:-10000}"
