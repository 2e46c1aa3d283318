#!/usr/bin/env bash
# The main job end to end: set-up, build, a generated game of three versions,
# version 1 published and installed from a local, rate-limited nginx, then
# versions 1 to 3 published and the game updated to 3.
#
#   ./scripts/demo.sh
#
# Works in $OSMERO_DEMO_DIR (default /tmp/osmero-demo), builds in
# $OSMERO_BUILD_DIR (default build/). nginx is stopped on every exit.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${OSMERO_BUILD_DIR:-$root/build}
work=${OSMERO_DEMO_DIR:-/tmp/osmero-demo}
rate=${OSMERO_DEMO_RATE:-2m}

say() { printf '\n== %s\n' "$*"; }

say "Set-up and build"
bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# The demo's programs, and vcdiff-tool: with it the build holds everything
# that `cmake --install` installs.
cmake --build "$build" -j "$(nproc)" --target osmero-publish osmero-update osmero-service vcdiff-tool

rm -rf "$work"
mkdir -p "$work/www" "$work/tmp"
# The runs' cache stays in the demo's folder, gone with it.
export TMPDIR="$work/tmp"
game="$work/versions"
center="$work/www/center"
installed="$work/game"

say "A game of three versions in $game"
python3 - "$game" <<'PY'
import os, random, sys
base = sys.argv[1]

def write(version, path, data, executable=False):
    full = os.path.join(base, version, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "wb") as f:
        f.write(data)
    if executable:
        os.chmod(full, 0o755)

def noise(size, seed):
    return random.Random(seed).randbytes(size)

def edit(data, seed, edits=40):
    rng, data = random.Random(seed), bytearray(data)
    for _ in range(edits):
        at = rng.randrange(len(data) - 256)
        data[at:at + 128] = rng.randbytes(128)
    return bytes(data)

levels = [noise(3 << 20, 10 + i) for i in range(4)]
textures = noise(6 << 20, 20)
music = noise(4 << 20, 30)
launcher = b"#!/bin/sh\necho 'The game would start here.'\n"
v2 = {"levels/level2.dat": edit(levels[1], 2), "data/textures.pak": edit(textures, 3)}
v3 = {"levels/level2.dat": edit(v2["levels/level2.dat"], 4), "levels/level5.dat": noise(2 << 20, 15)}
for version in ("v1", "v2", "v3"):
    files = {"levels/level%d.dat" % (i + 1): levels[i] for i in range(4)}
    files.update({"data/textures.pak": textures, "data/music.ogg": music, "readme.txt": b"Demo game, %s\n" % version.encode()})
    if version in ("v2", "v3"):
        files.update(v2)
        del files["data/music.ogg"]
    if version == "v3":
        files.update(v3)
    for path, data in files.items():
        write(version, path, data)
    write(version, "bin/game", launcher, executable=True)
PY

# Slow enough for the progress bar to show.
source "$root/scripts/local-nginx.sh"
start_local_nginx "$work/nginx" "$work/www" "limit_rate $rate;"
url="http://127.0.0.1:$NGINX_PORT/center/"

say "Version 1 published at $url (served at $rate per connection)"
"$build/bin/osmero-publish" --project demo --output "$center" --url "$url" --final 1 "$game/v1"

say "Install into $installed"
"$build/bin/osmero-update" --center "$url" --project demo --log "$work/install.log" "$installed"

say "Versions 1 to 3 published, version 3 final"
"$build/bin/osmero-publish" --project demo --output "$center" --url "$url" --final 3 "$game/v1" "$game/v2" "$game/v3"

say "Update to version 3"
set +e
"$build/bin/osmero-update" --center "$url" --project demo --check "$installed"
check=$?
set -e
[ "$check" -eq 10 ] || { echo "--check should have found version 3 (exit code $check)"; exit 1; }
"$build/bin/osmero-update" --center "$url" --project demo --log "$work/update.log" "$installed"

say "Check"
diff -r --exclude=.osmero "$game/v3" "$installed"
"$build/bin/osmero-update" --center "$url" --project demo "$installed"
echo "The game in $installed is version 3, byte for byte; logs in $work/*.log."
