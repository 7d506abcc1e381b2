#!/usr/bin/env bash
# Runs the built-in library's benchmarks and Lua 5.4's math.min loop in one
# run and prints the figures: the min loop against Lua (ratio = our time /
# Lua's; at most 2.0 is the target), ReadString calls per second, the
# searches in GB/s and the parser choice in milliseconds.
#   bench/script_library/vs_lua.sh [BUILD_DIR]   (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
bench="$build/bench/script_library_bench"
. "$root/bench/lua54.sh"
cmake --build "$build" --target script_library_bench -j8 >/dev/null

# name, real time per iteration (ms)
ours=$("$bench" --benchmark_format=csv 2>/dev/null |
  awk -F, '/^"/ { gsub(/"/, "", $1); split($1, n, "/"); printf "%s %.3f\n", n[1], $3 }')
get() { echo "$ours" | awk -v k="$1" '$1 == k { print $2 }'; }
lua_min=$(lua5.4 -e "local t = os.clock(); for i = 1, 10000000 do local x = math.min(i, 5) end
io.write(string.format('%.3f', (os.clock() - t) * 1000))")

min_ms=$(get MinCalls)
echo "10,000,000 calls, machine vs Lua 5.4 ($(lua5.4 -v 2>&1 | head -1 | cut -d' ' -f1-2)):"
printf '  min(i, 5) loop        %9.1f ms   lua math.min(i, 5) %9.1f ms   ratio %.2f (target <= 2)\n' \
  "$min_ms" "$lua_min" "$(awk -v a="$min_ms" -v b="$lua_min" 'BEGIN { print a / b }')"
printf '  ReadString(pos, 4)    %9.1f ms   %.1f M calls/s (target >= 10)\n' "$(get ReadString)" \
  "$(awk -v t="$(get ReadString)" 'BEGIN { print 10000 / t }')"
printf '  SearchString 1 GiB    %9.1f ms   %.2f GB/s (target >= 1)\n' "$(get SearchString)" \
  "$(awk -v t="$(get SearchString)" 'BEGIN { print 1.073741824 / (t / 1000) }')"
printf '  SearchRegex 1 GiB     %9.1f ms   %.2f GB/s (target >= 1)\n' "$(get SearchRegex)" \
  "$(awk -v t="$(get SearchRegex)" 'BEGIN { print 1.073741824 / (t / 1000) }')"
printf '  parser choice, 50     %9.3f ms per file (target < 20)\n' "$(get ParserChoiceOver50)"
