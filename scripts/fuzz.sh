#!/usr/bin/env bash
# Builds the fuzz harnesses of fuzz/ with clang, libFuzzer and the
# sanitizers in a build of their own, then runs each one.
#
#   scripts/fuzz.sh [SECONDS] [HARNESS...]
#   scripts/fuzz.sh --runs RUNS [HARNESS...]
#
# SECONDS: open-ended fuzzing, SECONDS per harness (5 unless given), from a
# new seed each time; the inputs it finds go to the build's corpus folder and
# are tried again by the next such run, never written into the sources.
#
# --runs RUNS: the same result on every run, for the test command: each
# harness replays its inputs in fuzz/corpus/ (the seeds and every input a
# finding left), then fuzzes RUNS executions in all from a fixed seed,
# keeping nothing it finds for later runs.
#
# HARNESS names (settings, json, ...) restrict the run; all of them by
# default. A crash, leak or hang stops the run and leaves its input in the
# build's artifacts folder, to be kept in fuzz/corpus/HARNESS/ once mended.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${OSMERO_FUZZ_BUILD_DIR:-$root/build-fuzz}

runs=""
seconds=5
if [ "${1:-}" = "--runs" ]; then
  runs=${2:?"--runs needs a number of executions"}
  shift 2
elif [ $# -gt 0 ]; then
  seconds=$1
  shift
fi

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

# Full stacks on allocation, so that the suppressions can name Qt's frames.
export ASAN_OPTIONS=detect_leaks=1:fast_unwind_on_malloc=0:malloc_context_size=30
export LSAN_OPTIONS=suppressions="$root/fuzz/lsan.supp"
export UBSAN_OPTIONS=print_stacktrace=1

for name in "${harnesses[@]}"; do
  artifacts="$build/fuzz-artifacts/$name"
  mkdir -p "$artifacts"
  if [ -n "$runs" ]; then
    # A fresh folder takes what this run finds, so that no earlier run's
    # inputs steer it; QHash's seed is fixed, addresses are not randomised
    # (the fuzzer learns the values compared, pointers among them), the
    # corpus is never reloaded, and the time-out is wide enough for a loaded
    # machine, so that coverage, and with it every mutation, is the same
    # each time.
    found=$(mktemp -d "$build/fuzz-found.XXXXXX")
    options=(-seed=1 -runs="$runs" -reload=0 -timeout=60 "$found")
    fixed=(QT_HASH_SEED=0 setarch "$(uname -m)" --addr-no-randomize)
    echo "fuzz_$name: the corpus, then $runs runs from seed 1"
  else
    found=""
    mkdir -p "$build/fuzz-corpus/$name"
    options=(-max_total_time="$seconds" -timeout=10 "$build/fuzz-corpus/$name")
    fixed=()
    echo "fuzz_$name: ${seconds}s"
  fi
  status=0
  env "${fixed[@]}" "$build/bin/fuzz_$name" "${options[@]}" -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "$root/fuzz/corpus/$name" >"$artifacts/log" 2>&1 || status=$?
  [ -z "$found" ] || rm -rf "$found"
  if [ $status -ne 0 ]; then
    tail -n 60 "$artifacts/log"
    echo "fuzz_$name failed; input in $artifacts"
    exit 1
  fi
  grep -E '^stat::number_of_executed_units' "$artifacts/log" | sed "s/^/  /"
done
