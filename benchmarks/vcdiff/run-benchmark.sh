#!/bin/sh
# Times vcdiff-tool against xdelta3 (-S none -A -n) on the same file pairs
# and prints delta sizes and the ratios of encode/decode throughput.
#
# Run:   cmake --build BUILD --target vcdiff-benchmark
#   or:  benchmarks/vcdiff/run-benchmark.sh BUILD/bin/vcdiff-tool [SIZE_MIB]
# SIZE_MIB (default 20) is the size of each generated file. Needs xdelta3
# and python3. Throughput ratios above 1.0 mean vcdiff-tool is faster; size
# ratios above 1.0 mean its delta is larger. Times are wall clock, best of
# three, and include reading and writing the files; vcdiff-tool's include
# the fdatasync before it renames its output into place, which xdelta3 skips.
set -eu

tool=${1:?usage: run-benchmark.sh PATH/TO/vcdiff-tool [SIZE_MIB]}
size_mib=${2:-20}
command -v xdelta3 >/dev/null || { echo "xdelta3 not found" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Pairs, each with scattered edits (replacements, insertions, deletions)
# over the whole file: random bytes, text-like data, and real machine code
# (the system's shared libraries laid end to end).
PYTHONDONTWRITEBYTECODE=1 PYTHONPATH="$(dirname "$0")/../common" python3 - "$work" "$size_mib" <<'PY'
import random, sys
from edits import edited
work, mib = sys.argv[1], int(sys.argv[2])
size = mib * 1024 * 1024
rng = random.Random(1)
binary = rng.randbytes(size)
words = [b"update ", b"package ", b"game ", b"file ", b"delta ", b"window ", b"level ",
         b"texture ", b"sound ", b"\n", b"0123 ", b"4567 "]
text = b"".join(rng.choice(words) for _ in range(size // 6))[:size]
import glob, os
libs = bytearray()
for path in sorted(glob.glob("/usr/lib/x86_64-linux-gnu/*.so*")):
    if len(libs) >= size:
        break
    if os.path.isfile(path) and not os.path.islink(path):
        libs += open(path, "rb").read()
libs = bytes(libs[:size])
for name, data in (("binary", binary), ("text", text), ("libs", libs)):
    open(f"{work}/{name}.old", "wb").write(data)
    open(f"{work}/{name}.new", "wb").write(edited(data, 2000, rng, 200))
PY

now() { date +%s.%N; }
# Best of three wall-clock times of a command, in seconds.
best_time() {
    best=""
    for _ in 1 2 3; do
        start=$(now); "$@" >/dev/null; end=$(now)
        best=$(echo "$start $end ${best:-999999}" | awk '{t = $2 - $1; print (t < $3 ? t : $3)}')
    done
    echo "$best"
}

printf '%-8s %-22s %12s %10s %10s\n' pair codec delta-bytes encode-s decode-s
for pair in binary text libs; do
    old=$work/$pair.old new=$work/$pair.new
    xenc=$(best_time xdelta3 -e -f -S none -A -n -s "$old" "$new" "$work/x.vcd")
    xdec=$(best_time xdelta3 -d -f -s "$old" "$work/x.vcd" "$work/x.out")
    cmp -s "$work/x.out" "$new" || { echo "xdelta3 round trip failed" >&2; exit 1; }
    xdelta3 -e -f -9 -S none -A -n -s "$old" "$new" "$work/x9.vcd"
    oenc=$(best_time "$tool" encode "$old" "$new" "$work/o.vcd")
    odec=$(best_time "$tool" decode "$old" "$work/o.vcd" "$work/o.out")
    cmp -s "$work/o.out" "$new" || { echo "vcdiff-tool round trip failed" >&2; exit 1; }
    # Cross-check: xdelta3 reads our delta.
    xdelta3 -d -f -s "$old" "$work/o.vcd" "$work/ox.out"
    cmp -s "$work/ox.out" "$new" || { echo "xdelta3 could not decode our delta" >&2; exit 1; }
    xsize=$(stat -c %s "$work/x.vcd") x9size=$(stat -c %s "$work/x9.vcd") osize=$(stat -c %s "$work/o.vcd")
    printf '%-8s %-22s %12s %10.3f %10.3f\n' "$pair" "xdelta3" "$xsize" "$xenc" "$xdec"
    printf '%-8s %-22s %12s %10s %10s\n' "$pair" "xdelta3 -9" "$x9size" - -
    printf '%-8s %-22s %12s %10.3f %10.3f\n' "$pair" "vcdiff-tool" "$osize" "$oenc" "$odec"
    echo "$pair $xenc $oenc $xdec $odec $osize $xsize $x9size" | awk '{
        printf "%-8s ratios: encode throughput %.2fx, decode throughput %.2fx, delta size %.3fx of xdelta3, %.3fx of xdelta3 -9\n",
               $1, $2 / $3, $4 / $5, $6 / $7, $6 / $8 }'
done
