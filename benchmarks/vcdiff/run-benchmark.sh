#!/bin/sh
# The codec at game scale: vcdiff-tool against xdelta3 -9 on the same
# game-like file pairs (mixed assets, code, text and tables, about 5% of
# the bytes edited), in one run.
#
# Run:   cmake --build BUILD --target vcdiff-benchmark
#   or:  benchmarks/vcdiff/run-benchmark.sh BUILD/bin/vcdiff-tool [SIZE_MB...]
# Sizes default to 200 1000 (MB of the old version). The pairs take
# minutes to generate, so they are made once and kept in
# $VCDIFF_BENCH_DATA (default /tmp/osmero-vcdiff-pairs). Needs xdelta3 and
# python3.
#
# Times are wall clock, best of three (encodes: one run from 500 MB on),
# and include reading and writing the files; vcdiff-tool's include the
# fdatasync before it renames its output into place, which xdelta3 skips.
# Decodes alternate between the two tools, so that both meet the same
# moments of a shared machine's load, and write new files. MB is the peak
# resident set, which counts the pages of mapped input files the process
# touched (page cache, not memory it holds); anon is the peak of what it
# allocated itself. Packed is the delta after deflate at zlib's default
# level, as the content packs store it. Ratios are ours over xdelta3's.
set -eu

tool=${1:?usage: run-benchmark.sh PATH/TO/vcdiff-tool [SIZE_MB...]}
shift
sizes=${*:-200 1000}
data=${VCDIFF_BENCH_DATA:-/tmp/osmero-vcdiff-pairs}
common=$(cd "$(dirname "$0")/../common" && pwd)
command -v xdelta3 >/dev/null || { echo "xdelta3 not found" >&2; exit 1; }
mkdir -p "$data"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Folds one run's "time peak anon" (the last three arguments) into a
# best-of (the first three): the least time, the largest peaks.
fold() {
    echo "$@" | awk '{print ($1 < $4 ? $1 : $4), ($2 > $5 ? $2 : $5), ($3 > $6 ? $3 : $6)}'
}

# Runs a command `runs` times; prints the best wall time (s), the largest
# peak resident set and the largest peak anonymous memory (MB).
measure() {
    best="999999 0 0"
    for _ in $(seq "$runs"); do
        best=$(fold $best $(python3 "$common/measure.py" "$@"))
    done
    echo "$best"
}

packed() {
    python3 -c 'import sys, zlib
c = zlib.compressobj(6, zlib.DEFLATED, -15)
print(len(c.compress(open(sys.argv[1], "rb").read()) + c.flush()))' "$1"
}

printf '%-6s %-12s %7s %7s %7s %7s %7s %7s %10s %10s\n' MB codec enc-s enc-MB anon dec-s dec-MB anon raw packed
for mb in $sizes; do
    old=$data/$mb.old new=$data/$mb.new
    PYTHONDONTWRITEBYTECODE=1 python3 "$common/gamedata.py" "$mb" "$old" "$new"
    runs=3
    [ "$mb" -ge 500 ] && runs=1
    set -- $(measure xdelta3 -e -f -9 -S none -A -n -s "$old" "$new" "$work/x.vcd")
    xenc=$1 xencm=$2 xenca=$3
    set -- $(measure "$tool" encode "$old" "$new" "$work/o.vcd")
    oenc=$1 oencm=$2 oenca=$3
    xdec="999999 0 0" odec="999999 0 0"
    for _ in 1 2 3; do
        # Each decode makes a new file, replacing none.
        rm -f "$work/x.out" "$work/o.out"
        xdec=$(fold $xdec $(python3 "$common/measure.py" xdelta3 -d -f -s "$old" "$work/x.vcd" "$work/x.out"))
        odec=$(fold $odec $(python3 "$common/measure.py" "$tool" decode "$old" "$work/o.vcd" "$work/o.out"))
    done
    set -- $xdec
    xdec=$1 xdecm=$2 xdeca=$3
    set -- $odec
    odec=$1 odecm=$2 odeca=$3
    cmp -s "$work/x.out" "$new" || { echo "xdelta3 round trip failed" >&2; exit 1; }
    rm -f "$work/x.out"
    cmp -s "$work/o.out" "$new" || { echo "vcdiff-tool round trip failed" >&2; exit 1; }
    rm -f "$work/o.out"
    # Cross-check: xdelta3 reads our delta.
    xdelta3 -d -f -s "$old" "$work/o.vcd" "$work/ox.out"
    cmp -s "$work/ox.out" "$new" || { echo "xdelta3 could not decode our delta" >&2; exit 1; }
    rm -f "$work/ox.out"
    xraw=$(stat -c %s "$work/x.vcd") oraw=$(stat -c %s "$work/o.vcd")
    xpacked=$(packed "$work/x.vcd") opacked=$(packed "$work/o.vcd")
    row='%-6s %-12s %7.2f %7.0f %7.0f %7.2f %7.0f %7.0f %10s %10s\n'
    printf "$row" "$mb" "xdelta3 -9" "$xenc" "$xencm" "$xenca" "$xdec" "$xdecm" "$xdeca" "$xraw" "$xpacked"
    printf "$row" "$mb" "vcdiff-tool" "$oenc" "$oencm" "$oenca" "$odec" "$odecm" "$odeca" "$oraw" "$opacked"
    echo "$mb $oenc $xenc $oencm $xencm $oenca $xenca $odec $xdec $odecm $xdecm $odeca $xdeca $oraw $xraw $opacked $xpacked" | awk '{
        printf "%-6s %-12s %7.2f %7.2f %7.2f %7.2f %7.2f %7.2f %10.3f %10.3f\n", $1, "ratios",
               $2 / $3, $4 / $5, $6 / $7, $8 / $9, $10 / $11, $12 / $13, $14 / $15, $16 / $17 }'
    rm -f "$work/x.vcd" "$work/o.vcd"
done
