#!/usr/bin/env bash
# osmero-update against the usual tools, from one local nginx, in one run:
#  - an update v1 -> v2 (v2 changes about 10 % of the bytes of the files it
#    edits by scattered edits, adds and removes files) against zsync of
#    every v2 file with its v1 file as seed, and against the local decode
#    floor: one xdelta3 -d of the changed files laid end to end (their v1
#    files as one source, their v2 files as one target);
#  - an install of v2 from nothing against curl of the same data files
#    (.ozpc) plus inflating and checking their entries.
# Bytes are what nginx sent; the host's peak resident set is measured too.
#
# Run:   cmake --build BUILD --target update-benchmark       (300 MiB)
#        cmake --build BUILD --target update-benchmark-game  (1 GiB, 2,000 files)
#   or:  benchmarks/update/run-benchmark.sh BUILD/bin [SIZE_MIB [FILES]]
# SIZE_MIB (default 300) is the approximate size of version 1. Without FILES
# it is made of files of 0.2 to 12 MB, one in fifteen removed and as many
# added. With FILES it is a game of that many files averaging SIZE_MIB /
# FILES, two in five edited, one in 33 removed and as many added. With
# BENCH_GAME set, the game is kept in that folder and taken from there by
# later runs of the same SIZE_MIB and FILES (generating 1 GiB takes
# minutes). BENCH_ROUNDS (default 1) repeats the update, the decode floor,
# the install and curl + inflate that many times, each figure the best of
# its rounds; BENCH_ZSYNC=0 leaves zsync out (its ratios say "not run").
# Needs nginx, zsync, xdelta3, curl and python3 (scripts/setup.sh installs
# them).
set -euo pipefail

bin=$(cd "${1:?usage: run-benchmark.sh BUILD/bin [SIZE_MIB [FILES]]}" && pwd)
size_mib=${2:-300}
files=${3:-0}
rounds=${BENCH_ROUNDS:-1}
with_zsync=${BENCH_ZSYNC:-1}
source "$(dirname "$0")/bench-setup.sh"
bench_start osmero-update-bench nginx zsync zsyncmake xdelta3 curl python3

game=${BENCH_GAME:-$work/game}
layout=""
[ "$files" -eq 0 ] || layout=" in $files files"
if [ -f "$game/changed.txt" ]; then
  echo "Taking the game from $game"
else
  echo "Generating a game of about $size_mib MiB$layout in $game"
PYTHONDONTWRITEBYTECODE=1 PYTHONPATH="$common" python3 - "$game" "$size_mib" "$files" <<'PY'
import os, random, sys
from edits import edited
from filekinds import FileKinds
out, mib, files = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rng = random.Random(18)
generate = FileKinds(rng)
kinds = [generate.binary, generate.mixed, generate.text]
changed, removed = [], 0

def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)

def version(name, old, edit, keep):
    """Writes `old` as v1 and, when kept, v2 (edited when `edit`)."""
    write(os.path.join(out, "v1", name), old)
    if not keep:
        return 0
    # About a tenth of the bytes change: edits of up to 300 bytes, 150 on average.
    new = edited(old, max(1, len(old) // 1500), rng, 300) if edit else old
    write(os.path.join(out, "v2", name), new)
    if new != old:
        changed.append(name)
    return 1

left, i = mib << 20, 0
if files == 0:
    while left > 0:
        size = min(left, rng.choice([200_000, 1_000_000, 4_000_000, 12_000_000]))
        kind = kinds[i % 3]
        # One file in fifteen goes.
        removed += 1 - version("data%d/file%d.%s" % (i % 6, i, kind.__name__), kind(size), True, i % 15 != 14)
        left -= size
        i += 1
else:
    # Sizes from a tenth to two and a half times the average, which they keep.
    average = (mib << 20) // files
    for i in range(files):
        size = max(1, int(average * rng.choice([0.1, 0.3, 0.6, 1.0, 1.5, 2.5])))
        kind = kinds[i % 3]
        name = "data%d/sub%d/file%d.%s" % (i % 7, i % 11, i, kind.__name__)
        # Two in five are edited, one in 33 goes.
        removed += 1 - version(name, kind(size), i % 5 in (0, 2), i % 33 != 32)
for j in range(max(1, removed)):  # and as many come
    write(os.path.join(out, "v2", "added/new%d.mixed" % j), generate.mixed(1_000_000 if files == 0 else average))
with open(os.path.join(out, "changed.txt"), "w") as f:
    f.write("\n".join(changed) + "\n")
size = lambda version, names: sum(os.path.getsize(os.path.join(out, version, n)) for n in names)
v1 = [os.path.relpath(os.path.join(d, f), os.path.join(out, "v1")) for d, _, fs in os.walk(os.path.join(out, "v1")) for f in fs]
print("v1: %d files, %.0f MiB; v2 edits %d files (%.0f MiB), removes %d, adds %d"
      % (len(v1), size("v1", v1) / (1 << 20), len(changed), size("v2", changed) / (1 << 20), removed, max(1, removed)))
PY
fi

bench_serve
log="$work/nginx/access.log"
mark() { wc -l < "$log"; }
sent_since() { tail -n +"$(( $1 + 1 ))" "$log" | awk '{ s += $1 } END { print s + 0 }'; }
update() { # DIRECTORY
  "$bin/osmero-update" --center "$base/center/" --project bench "$1"
}
measured_update() { # DIRECTORY WHAT: sets wall, rss and bytes; DIRECTORY must then hold v2
  local m
  m=$(mark)
  read -r wall rss _ < <(measure "$bin/osmero-update" --center "$base/center/" --project bench "$1")
  bytes=$(sent_since "$m")
  same_files "$game/v2" "$1" || { echo "the $2 is not v2" >&2; exit 1; }
}

best() { python3 -c 'import sys; print(min(map(float, sys.argv[1:])))' "$@"; } # of the values given

echo "Publishing and installing version 1"
publish 1 "$game/v1" "$game/v2"
update "$work/installed" >/dev/null
publish 2 "$game/v1" "$game/v2"
[ "$rounds" -le 1 ] || cp -a "$work/installed" "$work/installed-v1"

laid() { (cd "$game/$1" && grep -v '^$' ../changed.txt | xargs -d '\n' cat) > "$work/floor-$1"; }
laid v1
laid v2
xdelta3 -f -e -s "$work/floor-v1" "$work/floor-v2" "$work/floor.vcdiff"

patch="$www/center/projects/bench/updates/patches/0_2.zip"
uuids=$(python3 -c 'import sys, zipfile; print("\n".join(n[:-5] for n in zipfile.ZipFile(sys.argv[1]).namelist()))' "$patch")
{
  echo '#!/usr/bin/env bash'
  echo 'set -euo pipefail'
  for u in $uuids; do
    echo "curl -sfg -o '$work/curled/$u.ozpc' '$base/center/bench/patch_ressources/ozpc/$u.ozpc'"
  done
} > "$work/curl-all.sh"
chmod +x "$work/curl-all.sh"

up_walls=() up_rsss=() floor_walls=() in_walls=() in_rsss=() curl_walls=()
for round in $(seq "$rounds"); do
  [ "$rounds" -le 1 ] || echo "Round $round of $rounds"
  if [ "$round" -gt 1 ]; then
    rm -rf "$work/installed"
    cp -a "$work/installed-v1" "$work/installed"
  fi
  echo "osmero-update v1 -> v2"
  measured_update "$work/installed" update
  up_walls+=("$wall") up_rsss+=("$rss") up_bytes=$bytes
  echo "  $wall s, $rss MB"

  echo "Local decode floor: one xdelta3 -d of the changed files laid end to end"
  read -r wall _ _ < <(measure xdelta3 -f -d -s "$work/floor-v1" "$work/floor.vcdiff" "$work/floor-out")
  cmp -s "$work/floor-v2" "$work/floor-out" || { echo "xdelta3 did not rebuild the changed files" >&2; exit 1; }
  floor_walls+=("$wall")
  echo "  $wall s"
  rm -f "$work/floor-out"

  echo "osmero-update install of v2 from nothing"
  rm -rf "$work/fresh"
  measured_update "$work/fresh" install
  in_walls+=("$wall") in_rsss+=("$rss") in_bytes=$bytes
  echo "  $wall s, $rss MB"

  echo "curl of the same data files, then inflating and checking their entries"
  rm -rf "$work/curled"
  mkdir -p "$work/curled"
  m=$(mark)
  read -r curl_wall _ _ < <(measure "$work/curl-all.sh")
  curl_bytes=$(sent_since "$m")
  read -r inflate_wall _ _ < <(measure "$bin/inflate-entries" "$patch" "$work/curled")
  curl_walls+=("$(python3 -c 'import sys; print(float(sys.argv[1]) + float(sys.argv[2]))' "$curl_wall" "$inflate_wall")")
  echo "  ${curl_walls[-1]} s"
done
rm -rf "$work/installed-v1" "$work/floor-v1" "$work/floor-v2"
up_wall=$(best "${up_walls[@]}") up_rss=$(best "${up_rsss[@]}") floor_wall=$(best "${floor_walls[@]}")
in_wall=$(best "${in_walls[@]}") in_rss=$(best "${in_rsss[@]}") curl_wall=$(best "${curl_walls[@]}") inflate_wall=0

zs_wall=0 zs_bytes=0
if [ "$with_zsync" != 0 ]; then
echo "zsync of every v2 file, its v1 file as seed"
cp -r "$game/v2" "$www/v2"
(cd "$www/v2" && find . -type f ! -name '*.zsync' | while read -r f; do
  zsyncmake -u "$base/v2/${f#./}" -o "$f.zsync" "$f" >/dev/null
done)
cat > "$work/zsync-all.sh" <<SH
#!/usr/bin/env bash
set -euo pipefail
cd "$www/v2"
find . -type f ! -name '*.zsync' | while read -r f; do
  out="$work/zsynced/\${f#./}"
  mkdir -p "\$(dirname "\$out")"
  seed=()
  [ -f "$game/v1/\${f#./}" ] && seed=(-i "$game/v1/\${f#./}")
  (cd "\$(dirname "\$out")" && zsync -q "\${seed[@]}" -o "\$out" "$base/v2/\${f#./}.zsync")
done
SH
chmod +x "$work/zsync-all.sh"
m=$(mark)
read -r zs_wall _ _ < <(measure "$work/zsync-all.sh")
zs_bytes=$(sent_since "$m")
same_files "$game/v2" "$work/zsynced" || { echo "zsync did not rebuild v2" >&2; exit 1; }
fi

python3 - "$up_wall" "$up_bytes" "$up_rss" "$zs_wall" "$zs_bytes" "$floor_wall" "$in_wall" "$in_bytes" "$in_rss" \
  "$curl_wall" "$curl_bytes" "$inflate_wall" <<'PY'
import sys
(up_wall, up_bytes, up_rss, zs_wall, zs_bytes, floor_wall, in_wall, in_bytes, in_rss,
 curl_wall, curl_bytes, inflate_wall) = map(float, sys.argv[1:])
mib = 1 << 20
print()
print("%-34s %10s %12s %10s" % ("", "wall s", "sent MiB", "peak RSS"))
print("%-34s %10.2f %12.1f %7.0f MB" % ("osmero-update v1 -> v2", up_wall, up_bytes / mib, up_rss))
if zs_wall:
    print("%-34s %10.2f %12.1f %10s" % ("zsync v1 -> v2", zs_wall, zs_bytes / mib, ""))
print("%-34s %10.2f %12s %10s" % ("xdelta3 -d of the changed files", floor_wall, "", ""))
print("%-34s %10.2f %12.1f %7.0f MB" % ("osmero-update install", in_wall, in_bytes / mib, in_rss))
print("%-34s %10.2f %12.1f %10s" % ("curl + inflate", curl_wall + inflate_wall, curl_bytes / mib, ""))
print()
checks = [("update wall / decode floor", up_wall / max(floor_wall, 1e-9), 1.5)]
if zs_wall:
    checks += [
        ("update bytes / zsync bytes", up_bytes / max(zs_bytes, 1), 0.5),
        ("update wall / zsync wall", up_wall / max(zs_wall, 1e-9), 0.5),
    ]
else:
    print("%-34s not run (BENCH_ZSYNC=0)" % "zsync")
checks += [
    ("install wall / (curl + inflate)", in_wall / max(curl_wall + inflate_wall, 1e-9), 1.0),
    ("peak RSS MB, update", up_rss, 128),
    ("peak RSS MB, install", in_rss, 128),
]
for name, value, goal in checks:
    print("%-34s %8.2f  goal <= %-6g %s" % (name, value, goal, "met" if value <= goal else "MISSED"))
PY
