#!/usr/bin/env bash
# Builds the fuzz harnesses of fuzz/ with clang, libFuzzer and the
# sanitizers in a build of their own, then runs each one on its seed corpus
# for a given time.
#
#   scripts/fuzz.sh [SECONDS] [HARNESS...]
#
# SECONDS per harness, 5 unless given. HARNESS names (settings, json, ...)
# restrict the run; all of them by default. Inputs found while fuzzing go to
# the build's corpus folder, never into the sources; a crash, leak or hang
# stops the run and leaves its input in the build's artifacts folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${OSMERO_FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${1:-5}
shift || true

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$root" -B "$build" -DOSMERO_FUZZ=ON -DCMAKE_BUILD_TYPE=Fuzz \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "${launcher[@]}" >/dev/null
cmake --build "$build" --target fuzz_all -j "${OSMERO_FUZZ_JOBS:-$(nproc)}"

harnesses=("$@")
if [ ${#harnesses[@]} -eq 0 ]; then
  for seeds in "$root"/fuzz/corpus/*/; do
    harnesses+=("$(basename "$seeds")")
  done
fi

for name in "${harnesses[@]}"; do
  corpus="$build/fuzz-corpus/$name"
  artifacts="$build/fuzz-artifacts/$name"
  mkdir -p "$corpus" "$artifacts"
  echo "fuzz_$name: ${seconds}s"
  # Full stacks on allocation, so that the suppressions can name Qt's frames.
  ASAN_OPTIONS=detect_leaks=1:fast_unwind_on_malloc=0:malloc_context_size=30 \
  LSAN_OPTIONS=suppressions="$root/fuzz/lsan.supp" UBSAN_OPTIONS=print_stacktrace=1 \
    "$build/bin/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=0 -artifact_prefix="$artifacts/" "$corpus" "$root/fuzz/corpus/$name" \
    >"$artifacts/log" 2>&1 || { tail -n 60 "$artifacts/log"; echo "fuzz_$name failed; input in $artifacts"; exit 1; }
done
