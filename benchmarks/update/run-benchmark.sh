#!/usr/bin/env bash
# osmero-update against the usual tools, from one local nginx, in one run:
#  - an update v1 -> v2 (v2 changes about 10 % of the bytes by scattered
#    edits, adds and removes files) against zsync of every v2 file with its
#    v1 file as seed;
#  - an install of v2 from nothing against curl of the same data files
#    (.ozpc) plus inflating and checking their entries.
# Bytes are what nginx sent; the host's peak resident set is measured too.
#
# Run:   cmake --build BUILD --target update-benchmark
#   or:  benchmarks/update/run-benchmark.sh BUILD/bin [SIZE_MIB]
# SIZE_MIB (default 300) is the approximate size of version 1. Needs nginx,
# zsync, curl and python3 (scripts/setup.sh installs them).
set -euo pipefail

bin=$(cd "${1:?usage: run-benchmark.sh BUILD/bin [SIZE_MIB]}" && pwd)
size_mib=${2:-300}
common=$(cd "$(dirname "$0")/../common" && pwd)
for tool in nginx zsync zsyncmake curl python3; do
  command -v "$tool" >/dev/null || { echo "$tool not found (scripts/setup.sh installs it)" >&2; exit 1; }
done
work=$(mktemp -d /tmp/osmero-update-bench.XXXXXX)
www="$work/www"
mkdir -p "$www"

echo "Generating a game of about $size_mib MiB in $work"
PYTHONDONTWRITEBYTECODE=1 PYTHONPATH="$common" python3 - "$work/game" "$size_mib" <<'PY'
import os, random, sys
from edits import edited
from filekinds import FileKinds
out, mib = sys.argv[1], int(sys.argv[2])
rng = random.Random(18)
generate = FileKinds(rng)
binary, mixed, text = generate.binary, generate.mixed, generate.text

def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)

left, i, kinds = mib << 20, 0, [binary, mixed, text]
while left > 0:
    size = min(left, rng.choice([200_000, 1_000_000, 4_000_000, 12_000_000]))
    kind = kinds[i % 3]
    old = kind(size)
    name = "data%d/file%d.%s" % (i % 6, i, kind.__name__)
    write(os.path.join(out, "v1", name), old)
    if i % 15 != 14:  # one file in fifteen goes
        # About a tenth of the bytes change: edits of up to 300 bytes, 150 on average.
        write(os.path.join(out, "v2", name), edited(old, max(1, size // 1500), rng, 300))
    left -= size
    i += 1
for j in range(max(1, i // 15)):  # and as many come
    write(os.path.join(out, "v2", "added/new%d.mixed" % j), mixed(1_000_000))
PY

cleanup() {
  stop_local_nginx
  rm -rf "$work"
}
source "$(dirname "$0")/../../scripts/local-nginx.sh"
start_local_nginx "$work/nginx" "$www"
trap cleanup EXIT
base="http://127.0.0.1:$NGINX_PORT"
log="$work/nginx/access.log"
mark() { wc -l < "$log"; }
sent_since() { tail -n +"$(( $1 + 1 ))" "$log" | awk '{ s += $1 } END { print s + 0 }'; }
measure() { python3 "$common/measure.py" "$@"; } # wall s, peak RSS MB, peak anonymous MB

publish() { # FINAL VERSIONS...
  local final=$1; shift
  "$bin/osmero-publish" --project bench --output "$www/center" --url "$base/center/" --final "$final" "$@" >/dev/null
}
update() { # DIRECTORY
  "$bin/osmero-update" --center "$base/center/" --project bench "$1"
}

echo "Publishing and installing version 1"
publish 1 "$work/game/v1" "$work/game/v2"
update "$work/installed" >/dev/null
publish 2 "$work/game/v1" "$work/game/v2"

echo "osmero-update v1 -> v2"
m=$(mark)
read -r up_wall up_rss _ < <(measure "$bin/osmero-update" --center "$base/center/" --project bench "$work/installed")
up_bytes=$(sent_since "$m")
diff -r --exclude=.osmero "$work/game/v2" "$work/installed" >/dev/null || { echo "the update is not v2" >&2; exit 1; }

echo "zsync of every v2 file, its v1 file as seed"
cp -r "$work/game/v2" "$www/v2"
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
  [ -f "$work/game/v1/\${f#./}" ] && seed=(-i "$work/game/v1/\${f#./}")
  (cd "\$(dirname "\$out")" && zsync -q "\${seed[@]}" -o "\$out" "$base/v2/\${f#./}.zsync")
done
SH
chmod +x "$work/zsync-all.sh"
m=$(mark)
read -r zs_wall _ _ < <(measure "$work/zsync-all.sh")
zs_bytes=$(sent_since "$m")
diff -r "$work/game/v2" "$work/zsynced" >/dev/null || { echo "zsync did not rebuild v2" >&2; exit 1; }

echo "osmero-update install of v2 from nothing"
m=$(mark)
read -r in_wall in_rss _ < <(measure "$bin/osmero-update" --center "$base/center/" --project bench "$work/fresh")
in_bytes=$(sent_since "$m")
diff -r --exclude=.osmero "$work/game/v2" "$work/fresh" >/dev/null || { echo "the install is not v2" >&2; exit 1; }

echo "curl of the same data files, then inflating and checking their entries"
patch="$www/center/projects/bench/updates/patches/0_2.zip"
uuids=$(python3 -c 'import sys, zipfile; print("\n".join(n[:-5] for n in zipfile.ZipFile(sys.argv[1]).namelist()))' "$patch")
mkdir -p "$work/curled"
{
  echo '#!/usr/bin/env bash'
  echo 'set -euo pipefail'
  for u in $uuids; do
    echo "curl -sfg -o '$work/curled/$u.ozpc' '$base/center/bench/patch_ressources/ozpc/$u.ozpc'"
  done
} > "$work/curl-all.sh"
chmod +x "$work/curl-all.sh"
m=$(mark)
read -r curl_wall _ _ < <(measure "$work/curl-all.sh")
curl_bytes=$(sent_since "$m")
read -r inflate_wall _ _ < <(measure "$bin/inflate-entries" "$patch" "$work/curled")

python3 - "$up_wall" "$up_bytes" "$up_rss" "$zs_wall" "$zs_bytes" "$in_wall" "$in_bytes" "$in_rss" \
  "$curl_wall" "$curl_bytes" "$inflate_wall" <<'PY'
import sys
(up_wall, up_bytes, up_rss, zs_wall, zs_bytes, in_wall, in_bytes, in_rss,
 curl_wall, curl_bytes, inflate_wall) = map(float, sys.argv[1:])
mib = 1 << 20
print()
print("%-34s %10s %12s %10s" % ("", "wall s", "sent MiB", "peak RSS"))
print("%-34s %10.2f %12.1f %7.0f MB" % ("osmero-update v1 -> v2", up_wall, up_bytes / mib, up_rss))
print("%-34s %10.2f %12.1f %10s" % ("zsync v1 -> v2", zs_wall, zs_bytes / mib, ""))
print("%-34s %10.2f %12.1f %7.0f MB" % ("osmero-update install", in_wall, in_bytes / mib, in_rss))
print("%-34s %10.2f %12.1f %10s" % ("curl + inflate", curl_wall + inflate_wall, curl_bytes / mib, ""))
print()
checks = [
    ("update bytes / zsync bytes", up_bytes / max(zs_bytes, 1), 0.5),
    ("update wall / zsync wall", up_wall / max(zs_wall, 1e-9), 0.5),
    ("install wall / (curl + inflate)", in_wall / max(curl_wall + inflate_wall, 1e-9), 1.3),
    ("peak RSS MiB (update, install)", max(up_rss, in_rss), 128),
]
for name, value, goal in checks:
    print("%-34s %8.2f  goal <= %-6g %s" % (name, value, goal, "met" if value <= goal else "MISSED"))
PY
