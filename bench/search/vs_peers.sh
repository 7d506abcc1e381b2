#!/usr/bin/env bash
# Times the search tools against their peers in one run, over the same
# bytes: find all of exact text and hex, case-insensitive text and a masked
# hex pattern against ripgrep (rg -F -c --no-mmap -a, -i, and the equivalent
# byte regex), find strings against GNU strings -a, find in files over
# /usr/lib against rg -j1, and the regex engine against PCRE2 with JIT.
# Prints both figures and the ratio (peer time / our time: 1.0 or more means
# at least as fast).
#   bench/search/vs_peers.sh [BUILD_DIR]   (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
for tool in rg:ripgrep strings:binutils; do
  if ! command -v "${tool%%:*}" >/dev/null 2>&1; then
    if [ "$(id -u)" = 0 ]; then
      apt-get install -y "${tool#*:}" >/dev/null
    else
      echo "${tool%%:*} is missing: apt-get install ${tool#*:}" >&2
      exit 1
    fi
  fi
done
cmake --build "$build" --target search_bench -j8 >/dev/null
cmake --build "$build" --target regex_vs_pcre2_bench -j8 >/dev/null 2>&1 || true

# 1 GiB of real binaries and libraries, with a few planted matches.
file=${BYTELOOM_BENCH_FILE:-/tmp/byteloom-peers-1g.bin}
if [ ! -f "$file" ] || [ "$(stat -c %s "$file")" -ne $((1 << 30)) ]; then
  # head ends the pipe early; cat's broken pipe is expected.
  { find /usr/lib -type f -size +64k -print0 2>/dev/null | sort -z | xargs -0 cat 2>/dev/null |
    head -c $((1 << 30)) > "$file"; } || true
  for at in 1000 300000000 700000000 1000000000; do
    printf 'Byteloom-needle\xde\xad\xbe\xef\x42' |
      dd of="$file" bs=1 seek=$at conv=notrunc status=none
  done
fi
# Both sides run warm: the file and the folder tree in the page cache.
cat "$file" > /dev/null
rg -j1 -F -c --no-mmap -a -uuu 'Byteloom-needle' /usr/lib > /dev/null 2>&1 || true

# Best of three wall-clock runs, in milliseconds.
best_ms() {
  local best=
  for _ in 1 2 3; do
    local t0 t1
    t0=$(date +%s%N)
    "$@" > /dev/null 2>&1 || true
    t1=$(date +%s%N)
    local ms=$(((t1 - t0) / 1000000))
    if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
  done
  echo "$best"
}

# The best of three repetitions, as for the peers (the machine may be busy).
ours=$(BYTELOOM_BENCH_FILE=$file "$build/bench/search_bench" --benchmark_format=csv \
  --benchmark_repetitions=3 2>/dev/null |
  awk -F, '/^"BM_/ && !/_(mean|median|stddev|cv)"/ { gsub(/"/, "", $1); split($1, n, "/");
    if (!(n[1] in best) || $3 < best[n[1]]) best[n[1]] = $3 }
    END { for (k in best) printf "%s %.0f\n", k, best[k] }')
get() { echo "$ours" | awk -v k="$1" '$1 == k { print $2 }'; }
row() {
  printf '%-40s ours %7s ms   %-26s %7s ms   ratio %s\n' "$1" "$2" "$3" "$4" \
    "$(awk -v a="$4" -v b="$2" 'BEGIN { printf "%.2f", a / b }')"
}

echo "1 GiB cached file ($file), $(rg --version | head -1):"
row "find all, exact text" "$(get BM_FindAllExactText)" "rg -F" \
  "$(best_ms rg -F -c --no-mmap -a 'Byteloom-needle' "$file")"
row "find all, exact hex" "$(get BM_FindAllExactHex)" "rg (?-u)\\xDE\\xAD\\xBE\\xEF\\x42" \
  "$(best_ms rg -c --no-mmap -a '(?-u)\xDE\xAD\xBE\xEF\x42' "$file")"
row "find all, case-insensitive text" "$(get BM_FindAllFoldedText)" "rg -F -i" \
  "$(best_ms rg -F -i -c --no-mmap -a 'byteloom-needle' "$file")"
row "find all, masked hex 12 3* 56" "$(get BM_FindAllMaskedHex)" "rg (?-u)\\x12[\\x30-\\x3F]\\x56" \
  "$(best_ms rg -c --no-mmap -a '(?-u)\x12[\x30-\x3F]\x56' "$file")"
row "find strings (min 4)" "$(get BM_FindStrings)" "strings -a" \
  "$(best_ms strings -a "$file")"
row "find in files, /usr/lib" "$(get BM_FindInFiles)" "rg -j1 -F -uuu" \
  "$(best_ms rg -j1 -F -c --no-mmap -a -uuu 'Byteloom-needle' /usr/lib)"
echo "replace all, 1,000,000 matches in 100 MB: $(get BM_ReplaceAllMillion) ms"

if [ -x "$build/bench/regex_vs_pcre2_bench" ]; then
  echo "regex engine against PCRE2 with JIT, 256 MiB of pseudo-random bytes (GB/s):"
  "$build/bench/regex_vs_pcre2_bench" --benchmark_format=csv 2>/dev/null |
    awk -F, '/^"(Ours|Pcre2)/ { gsub(/"/, "", $1); split($1, n, "/"); v[n[2] " " n[1]] = $6 / 1e9; k[n[2]] = 1 }
      END { for (p in k) printf "  %-24s ours %6.2f   pcre2-jit %6.2f   ratio %.2f\n", p, v[p " Ours"], v[p " Pcre2"], v[p " Ours"] / v[p " Pcre2"] }'
fi

paint="$build/bench/search_paint_bench"
if cmake --build "$build" --target search_paint_bench -j8 >/dev/null 2>&1 && [ -x "$paint" ]; then
  echo "painting a full 1920x1080 document window (ms, must stay under 5):"
  QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$paint" --benchmark_format=csv 2>/dev/null |
    awk -F, '/^"Paint/ { gsub(/"/, "", $1); split($1, n, "/"); printf "  highlight %-10s %6.2f\n", n[2], $3 }'
fi
