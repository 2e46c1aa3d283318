#!/bin/sh
# Generates a directory pair (version 1, then version 2 with edits, new,
# rewritten and emptied files), then runs packs-bench on it: content packs
# (raw deflate and deltas) against xdelta3 and gzip, sizes and times of
# creation and extraction, every rebuilt file checked byte for byte.
#
# Run:   cmake --build BUILD --target packs-benchmark
#   or:  benchmarks/packs/run-benchmark.sh BUILD/bin/packs-bench [SIZE_MIB]
# SIZE_MIB (default 32) is the approximate size of version 1. Needs xdelta3,
# gzip and python3. "size" is the packed bytes as a share of version 2; the
# ratios below 1.0 mean the delta packs are smaller (or faster).
set -eu

bench=${1:?usage: run-benchmark.sh PATH/TO/packs-bench [SIZE_MIB]}
size_mib=${2:-32}
command -v xdelta3 >/dev/null || { echo "xdelta3 not found" >&2; exit 1; }
command -v gzip >/dev/null || { echo "gzip not found" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

PYTHONDONTWRITEBYTECODE=1 PYTHONPATH="$(dirname "$0")/../common" python3 - "$work" "$size_mib" <<'PY'
import os, random, sys
from edits import edited
from filekinds import FileKinds
work, mib = sys.argv[1], int(sys.argv[2])
rng = random.Random(6)
generate = FileKinds(rng)
text, binary, mixed = generate.text, generate.binary, generate.mixed

def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)

total, i = mib * 1024 * 1024, 0
kinds = [text, binary, mixed]
while total > 0:
    size = min(total, rng.choice([4096, 60000, 500000, 3000000]))
    kind = kinds[i % 3]
    old = kind(size)
    name = "dir%d/file%d.%s" % (i % 5, i, kind.__name__)
    write(os.path.join(work, "v1", name), old)
    fate = i % 10
    if fate == 7:
        new = kind(size)                 # rewritten
    elif fate == 8:
        new = b""                        # emptied
    elif fate == 9:
        new = None                       # removed
    else:
        new = edited(old, max(1, size // 20000), rng, 300)
    if new is not None:
        write(os.path.join(work, "v2", name), new)
    total -= size
    i += 1
for j in range(max(1, i // 10)):       # new in version 2
    write(os.path.join(work, "v2", "new/added%d.text" % j), text(50000))
PY

"$bench" "$work/v1" "$work/v2" "$work/out"
