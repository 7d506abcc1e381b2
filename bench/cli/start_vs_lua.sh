#!/usr/bin/env bash
# The start of a short run: byteloom-cli run of a one-line script against
# lua5.4 -e 'print(1)', in one run.  Prints the CPU time (perf stat, the mean
# of RUNS runs, the two programs taking turns), the instructions of the
# whole run and of the loader (callgrind) and the loader's symbol bindings.
#   bench/cli/start_vs_lua.sh [BUILD_DIR] [RUNS]   (defaults: build, 30)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
runs=${2:-30}
cli="$build/bin/byteloom-cli"
. "$root/bench/lua54.sh"
for tool in perf valgrind callgrind_annotate; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (linux-perf, valgrind)" >&2; exit 1; }
done
dir=$(mktemp -d /tmp/bl-start.XXXXXX)
trap 'rm -rf "$dir"' EXIT
echo 'print 1;' >"$dir/one.ds"
ours=("$cli" run "$dir/one.ds")
peer=(lua5.4 -e 'print(1)')

cpu_ms() {  # the mean task-clock of one run, in milliseconds
  perf stat -r "$runs" -x, -e task-clock "$@" 2>&1 >/dev/null | awk -F, '/task-clock/ { printf "%.2f", $1 }'
}
instructions() {  # "TOTAL LOADER": instructions of the run and of the loader's start
  valgrind --tool=callgrind --callgrind-out-file="$dir/cg" "$@" >/dev/null 2>&1
  callgrind_annotate --inclusive=yes "$dir/cg" 2>/dev/null |
    awk '/PROGRAM TOTALS/ { gsub(",", "", $1); total = $1 }
         /rtld.c:_dl_start / { gsub(",", "", $1); loader = $1 }
         END { print total, loader }'
}
bindings() { LD_DEBUG=bindings "$@" 2>&1 >/dev/null | grep -c 'binding file' || true; }

ours_ms=0 peer_ms=0
for _ in 1 2 3; do  # turns, so that both see the same machine
  ours_ms=$(awk -v a="$ours_ms" -v b="$(cpu_ms "${ours[@]}")" 'BEGIN { print a + b / 3 }')
  peer_ms=$(awk -v a="$peer_ms" -v b="$(cpu_ms "${peer[@]}")" 'BEGIN { print a + b / 3 }')
done
read -r ours_total ours_loader < <(instructions "${ours[@]}")
read -r peer_total peer_loader < <(instructions "${peer[@]}")
printf '%-28s %10s %14s %14s %10s\n' "" "CPU ms" "instructions" "loader" "bindings"
printf '%-28s %10.2f %14s %14s %10s\n' "byteloom-cli run (print 1;)" "$ours_ms" "$ours_total" \
  "$ours_loader" "$(bindings "${ours[@]}")"
printf '%-28s %10.2f %14s %14s %10s\n' "lua5.4 -e 'print(1)'" "$peer_ms" "$peer_total" \
  "$peer_loader" "$(bindings "${peer[@]}")"
awk -v a="$ours_ms" -v b="$peer_ms" 'BEGIN { printf "CPU time ratio (ours / lua): %.2f\n", a / b }'
