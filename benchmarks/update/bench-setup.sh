# Sourced by the update benchmarks (run-benchmark.sh, run-many-files.sh): the
# set-up they share. bench_start checks the tools and makes the work folder
# ($work, with $www to serve, and the temporary directory of every
# program it runs); bench_serve serves $www from a local nginx
# at $base until the script ends, then removes $work. measure, same_files
# and publish are steps both take.
common=$(cd "$(dirname "${BASH_SOURCE[0]}")/../common" && pwd)
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/local-nginx.sh"

bench_start() { # WORK_PREFIX TOOL...
  local prefix=$1 tool; shift
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "$tool not found (scripts/setup.sh installs it)" >&2; exit 1; }
  done
  work=$(mktemp -d "/tmp/$prefix.XXXXXX")
  www="$work/www"
  mkdir -p "$www"
  # The engine keeps a project's update marker, lock and node journal in
  # the temporary directory under the project's name: a temporary directory
  # of its own keeps another benchmark of "bench" running at the same time
  # from turning a run with nothing to do into a full update.
  export TMPDIR="$work/tmp"
  mkdir -p "$TMPDIR"
}

bench_cleanup() {
  stop_local_nginx
  rm -rf "$work"
}

bench_serve() {
  start_local_nginx "$work/nginx" "$www"
  trap bench_cleanup EXIT
  base="http://127.0.0.1:$NGINX_PORT"
}

measure() { python3 "$common/measure.py" "$@"; } # wall s, peak RSS MB, peak anonymous MB

same_files() { # EXPECTED ACTUAL: the same files with the same bytes (empty folders and .osmero aside)
  python3 - "$1" "$2" <<'PY'
import filecmp, os, sys
def files(root):
    return {os.path.relpath(os.path.join(d, f), root) for d, _, fs in os.walk(root) for f in fs
            if not os.path.relpath(d, root).split(os.sep)[0] == ".osmero"}
a, b = sys.argv[1:]
fa, fb = files(a), files(b)
bad = sorted(fa ^ fb) + sorted(f for f in fa & fb if not filecmp.cmp(os.path.join(a, f), os.path.join(b, f), False))
for f in bad[:10]:
    print("differs:", f, file=sys.stderr)
sys.exit(1 if bad else 0)
PY
}

publish() { # FINAL VERSIONS...
  local final=$1; shift
  "$bin/osmero-publish" --project bench --output "$www/center" --url "$base/center/" --final "$final" "$@" >/dev/null
}
