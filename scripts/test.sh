#!/usr/bin/env bash
# Set-up, build and every test, in one command.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${OSMERO_BUILD_DIR:-$root/build}

bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j "$(nproc)"
cd "$build"
ctest --output-on-failure -j "$(nproc)"
