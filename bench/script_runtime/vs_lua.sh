#!/usr/bin/env bash
# Runs the machine's loop benchmarks and the same loops in Lua 5.4 on this
# machine, in one run, and prints the times and the ratios (Lua time divided
# by the machine's time: 1.0 or more means the machine is at least as fast).
#   bench/script_runtime/vs_lua.sh [BUILD_DIR]   (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
bench="$build/bench/script_runtime_bench"
. "$root/bench/lua54.sh"
if [ ! -x "$bench" ]; then
  cmake --build "$build" --target script_runtime_bench -j8 >/dev/null
fi

# Milliseconds of one run of each benchmark (the mean of its iterations).
ours=$("$bench" --benchmark_filter='AddCompareJump|FusedLoop|ForStep' --benchmark_format=csv 2>/dev/null |
  awk -F, '/^"/ { gsub(/"/, "", $1); split($1, n, "/"); printf "%s %.0f\n", n[1], $3 }')

lua_ms() {
  lua5.4 -e "$1
local t = os.clock(); run(); io.write(string.format('%.0f', (os.clock() - t) * 1000))"
}
lua_while=$(lua_ms 'function run() local i = 0 repeat i = i + 1 until not (i < 100000000) end')
lua_for=$(lua_ms 'function run() for i = 1, 100000000 do end end')
lua_sum=$(lua_ms 'function run() local s = 0 for i = 0, 100000000 - 1 do s = s + i end end')

get() { echo "$ours" | awk -v k="$1" '$1 == k { print $2 }'; }
row() {
  printf '%-44s %8s ms   lua %8s ms   ratio %s\n' "$1" "$2" "$3" \
    "$(awk -v a="$3" -v b="$2" 'BEGIN { printf "%.2f", a / b }')"
}
echo "100 million iterations, machine vs Lua 5.4 ($(lua5.4 -v 2>&1 | head -1 | cut -d' ' -f1-2)):"
row "fused add-compare-jump (FOR_STEP) / for"  "$(get FusedLoop)" "$lua_for"
row "i++ ; i < N jump (4 instructions) / repeat" "$(get AddCompareJump)" "$lua_while"
row "s += i in a FOR_STEP loop / for s = s + i" "$(get ForStep)" "$lua_sum"
