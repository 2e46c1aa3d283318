#!/usr/bin/env bash
# osmero-update on a game of many small files, from one local nginx:
#  - an install of v2 from nothing against `tar c | tar x` of the same tree;
#  - a no-op run (v2 installed, v2 published) against `find | xargs stat`
#    of the installed tree;
#  - an update v1 -> v2 against the no-op run of the same game.
# Version 1 is FILES files of 1 to 20 KB plus five files of 20 MB; version 2
# edits 1 % of the small files, removes 0.5 % and adds 0.5 %. LAYOUT places
# the small files: "deep" (the default) in folders 6 deep, 729 leaf
# folders; "one" all in one folder, and then the install of the same
# version 2 files spread over 200 folders is measured too, so that the
# cost of one large folder shows against the same files in many. Every
# result is checked file by file; the peak resident set of each
# osmero-update run is measured too. BENCH_ROUNDS (default 1) repeats
# every measured step that many times, each time its figure the best of
# its rounds and its peak the largest.
#
# Run:   cmake --build BUILD --target update-benchmark-files   (50,000 files)
#   or:  benchmarks/update/run-many-files.sh BUILD/bin [FILES [LAYOUT]]
# With BENCH_GAME set, the game is kept in that folder and taken from there
# by later runs of the same FILES and LAYOUT. Needs nginx and python3.
set -euo pipefail

bin=$(cd "${1:?usage: run-many-files.sh BUILD/bin [FILES [LAYOUT]]}" && pwd)
files=${2:-50000}
layout=${3:-deep}
rounds=${BENCH_ROUNDS:-1}
case $layout in
  deep) done_mark=done-$files ;;
  one) done_mark=done-$files-one ;;
  *) echo "LAYOUT is deep or one, not $layout" >&2; exit 2 ;;
esac
source "$(dirname "$0")/bench-setup.sh"
bench_start osmero-files-bench nginx python3 tar find xargs stat

game=${BENCH_GAME:-$work/game}
if [ -f "$game/$done_mark" ]; then
  echo "Taking the game from $game"
else
  echo "Generating a game of $files small files ($layout) and five of 20 MB in $game"
  rm -rf "$game"
PYTHONDONTWRITEBYTECODE=1 PYTHONPATH="$common" python3 - "$game" "$files" "$layout" "$done_mark" <<'PY'
import os, random, sys
from edits import edited
from filekinds import FileKinds
out, files, layout, done_mark = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
rng = random.Random(40)
# Half words, half noise: compressible like game assets, cheap to draw.
text = FileKinds(rng).text(1 << 20)

def small(size):
    at = rng.randrange(len(text) - size)
    return text[at:at + size // 2] + rng.randbytes(size - size // 2)

made = set()

def write(version, name, data):
    path = os.path.join(out, version, name)
    folder = os.path.dirname(path)
    if folder not in made:
        os.makedirs(folder, exist_ok=True)
        made.add(folder)
    with open(path, "wb") as f:
        f.write(data)
    if version == "v2" and layout == "one":
        # The same file in the same game spread over 200 folders.
        write("v2-spread", spread(name), data)

def spread(name):
    if not name.startswith("many/"):
        return name
    i = int(name[len("many/file"):-len(".dat")])
    return "s%d/file%d.dat" % (i % 200, i)

def name(i):
    if layout == "one":
        return "many/file%d.dat" % i
    # Six folders of three each: 729 leaf folders.
    return "/".join("d%d" % (i // 3 ** level % 3) for level in range(6)) + "/file%d.dat" % i

edited_count = removed = 0
for i in range(files):
    data = small(rng.randrange(1024, 20 * 1024 + 1))
    write("v1", name(i), data)
    if i % 200 == 7:  # 0.5 % go
        removed += 1
        continue
    if i % 100 == 3:  # 1 % change
        data = edited(data, 4, rng, 64)
        edited_count += 1
    write("v2", name(i), data)
for j in range(files // 200):  # 0.5 % come
    write("v2", name(files + j), small(rng.randrange(1024, 20 * 1024 + 1)))
for j in range(5):
    big = rng.randbytes(20 << 20)
    write("v1", "big/large%d.bin" % j, big)
    write("v2", "big/large%d.bin" % j, big)
open(os.path.join(out, done_mark), "w").close()
print("v1: %d files + 5 of 20 MB; v2 edits %d, removes %d, adds %d" % (files, edited_count, removed, files // 200))
PY
fi

bench_serve
# CENTER DIRECTORY: a run measured into $wall and $rss
measured_run() {
  read -r wall rss _ < <(measure "$bin/osmero-update" --center "$1" --project bench "$2")
  echo "  $wall s, $rss MB"
}
# CENTER DIRECTORY EXPECTED WHAT: an install or update measured, then
# checked file by file against EXPECTED.
checked_run() {
  measured_run "$1" "$2"
  same_files "$3" "$2" || { echo "$4 is not v2" >&2; exit 1; }
}

best() { python3 -c 'import sys; print(min(map(float, sys.argv[1:])))' "$@"; } # of the values given
largest() { python3 -c 'import sys; print(max(map(float, sys.argv[1:])))' "$@"; }

echo "Publishing and installing version 1"
publish 1 "$game/v1" "$game/v2"
"$bin/osmero-update" --center "$base/center/" --project bench "$work/installed" >/dev/null
[ "$rounds" -le 1 ] || cp -a "$work/installed" "$work/installed-v1"
publish 2 "$game/v1" "$game/v2"
[ "$layout" != one ] ||
  "$bin/osmero-publish" --project bench --output "$www/spread" --url "$base/spread/" --final 1 "1=$game/v2-spread" >/dev/null

up_walls=() up_rsss=() noop_walls=() noop_rsss=() stat_walls=() in_walls=() in_rsss=() tar_walls=()
spread_walls=() spread_rsss=()
for round in $(seq "$rounds"); do
  [ "$rounds" -le 1 ] || echo "Round $round of $rounds"
  if [ "$round" -gt 1 ]; then
    rm -rf "$work/installed" "$work/fresh" "$work/spread"
    cp -a "$work/installed-v1" "$work/installed"
  fi

  echo "osmero-update v1 -> v2"
  checked_run "$base/center/" "$work/installed" "$game/v2" "the update"
  up_walls+=("$wall") up_rsss+=("$rss")

  echo "osmero-update with nothing to do"
  measured_run "$base/center/" "$work/installed"
  noop_walls+=("$wall") noop_rsss+=("$rss")

  echo "find | xargs stat of the installed tree"
  read -r wall _ _ < <(measure bash -c 'find "$1" -type f -print0 | xargs -0 stat >/dev/null' - "$work/installed")
  stat_walls+=("$wall")
  echo "  $wall s"

  echo "osmero-update install of v2 from nothing"
  checked_run "$base/center/" "$work/fresh" "$game/v2" "the install"
  in_walls+=("$wall") in_rsss+=("$rss")

  echo "tar c | tar x of the same tree"
  mkdir -p "$work/tarred"
  read -r wall _ _ < <(measure bash -c 'tar c -C "$1" . | tar x -C "$2"' - "$game/v2" "$work/tarred")
  rm -rf "$work/tarred"
  tar_walls+=("$wall")
  echo "  $wall s"

  if [ "$layout" = one ]; then
    echo "osmero-update install of the same files in 200 folders"
    checked_run "$base/spread/" "$work/spread" "$game/v2-spread" "the install in 200 folders"
    spread_walls+=("$wall") spread_rsss+=("$rss")
  fi
done
up_wall=$(best "${up_walls[@]}") up_rss=$(largest "${up_rsss[@]}")
noop_wall=$(best "${noop_walls[@]}") noop_rss=$(largest "${noop_rsss[@]}") stat_wall=$(best "${stat_walls[@]}")
in_wall=$(best "${in_walls[@]}") in_rss=$(largest "${in_rsss[@]}") tar_wall=$(best "${tar_walls[@]}")
# Nothing spread in folders 6 deep: 0.
spread_wall=$(best "${spread_walls[@]:-0}") spread_rss=$(largest "${spread_rsss[@]:-0}")

python3 - "$files" "$layout" "$in_wall" "$in_rss" "$tar_wall" "$up_wall" "$up_rss" "$noop_wall" "$noop_rss" "$stat_wall" \
  "$spread_wall" "$spread_rss" <<'PY'
import sys
files, layout = int(sys.argv[1]), sys.argv[2]
in_wall, in_rss, tar_wall, up_wall, up_rss, noop_wall, noop_rss, stat_wall, spread_wall, spread_rss = map(float, sys.argv[3:])
print()
print("%d files, %s" % (files, "all in one folder" if layout == "one" else "in folders 6 deep"))
print("%-34s %10s %10s" % ("", "wall s", "peak RSS"))
print("%-34s %10.2f %7.0f MB" % ("osmero-update install", in_wall, in_rss))
if layout == "one":
    print("%-34s %10.2f %7.0f MB" % ("install, the same in 200 folders", spread_wall, spread_rss))
print("%-34s %10.2f %10s" % ("tar c | tar x", tar_wall, ""))
print("%-34s %10.2f %7.0f MB" % ("osmero-update v1 -> v2", up_wall, up_rss))
print("%-34s %10.2f %7.0f MB" % ("osmero-update, nothing to do", noop_wall, noop_rss))
print("%-34s %10.2f %10s" % ("find | xargs stat", stat_wall, ""))
print()
rss_goal = 128 if files <= 50000 else 256
checks = [
    ("install wall / tar wall", in_wall / max(tar_wall, 1e-9), 3),
] + ([("install wall / in 200 folders", in_wall / max(spread_wall, 1e-9), 1.5)] if layout == "one" else []) + [
    ("no-op wall / stat wall", noop_wall / max(stat_wall, 1e-9), 1),
    ("update wall / no-op wall", up_wall / max(noop_wall, 1e-9), 2),
    ("peak RSS MB, install", in_rss, rss_goal),
    ("peak RSS MB, update", up_rss, rss_goal),
]
for name, value, goal in checks:
    print("%-34s %8.2f  goal <= %-6g %s" % (name, value, goal, "met" if value <= goal else "MISSED"))
PY
