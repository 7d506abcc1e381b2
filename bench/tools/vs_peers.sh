#!/usr/bin/env bash
# Times byteloom-cli's compare, checksum, split and concat against their
# peers (cmp, openssl dgst, zlib through Python, cksum, cp) in one run, on
# files in the page cache.  Each figure is the best of three runs.
#
#   bench/tools/vs_peers.sh [BUILD_DIR]      (BENCH_DIR: where the files go,
#                                             BENCH_BIG=0 skips the 4 GiB run)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build}
cli=$build/bin/byteloom-cli
dir=${BENCH_DIR:-$(mktemp -d /tmp/bl-bench.XXXXXX)}
trap 'rm -rf "$dir"' EXIT
TIMEFORMAT=%R

best() {  # best of three wall times of a command, in seconds
  local t best=999999
  for _ in 1 2 3; do
    t=$( { time "$@" >/dev/null 2>&1; } 2>&1 | tail -n 1 ) || true
    [[ "$t" =~ ^[0-9.]+$ ]] || { echo "failed: $*" >&2; continue; }
    best=$(python3 -c "print(min($best, $t))")
  done
  echo "$best"
}
ratio() { python3 -c "print(f'{$1 / $2:.2f}')"; }
rate() { python3 -c "print(f'{$1 / $2 / 1e9:.2f} GB/s')"; }
make_file() {  # make_file NAME MiB
  [ -f "$dir/$1" ] || head -c "$(($2 << 20))" /dev/urandom >"$dir/$1"
  cat "$dir/$1" >/dev/null
}
zlib_py() {  # zlib_py crc32|adler32 FILE
  python3 -c "
import sys, zlib
f = open(sys.argv[2], 'rb'); fn = getattr(zlib, sys.argv[1]); v = 1 if sys.argv[1] == 'adler32' else 0
while True:
    b = f.read(1 << 22)
    if not b: break
    v = fn(b, v)
print(hex(v))" "$1" "$2"
}

make_file a1g 1024
size=$((1 << 30))
echo "== byte compare, 1 GiB, 5 differences (ours / cmp -l: speed ratio, higher is better)"
python3 "$here/make_edited.py" "$dir/a1g" "$dir/b1g5" 5 --replace
cat "$dir/b1g5" >/dev/null
# (cmp stops at the first difference when its output is /dev/null: both
# write to a file.)
t_cmp=$(best sh -c 'cmp -l "$1" "$2" >"$3"' - "$dir/a1g" "$dir/b1g5" "$dir/out")
t_our=$(best sh -c '"$4" compare "$1" "$2" --bytes >"$3"' - "$dir/a1g" "$dir/b1g5" "$dir/out" "$cli")
echo "cmp -l ${t_cmp}s  byteloom ${t_our}s  speed ratio $(ratio "$t_cmp" "$t_our")"

echo "== block compare, 1,000 inserts and deletes of 1-100 bytes (ours / cmp of identical files: time ratio, target <= 2)"
sizes="256 1024"
[ "${BENCH_BIG:-1}" = 1 ] && sizes="$sizes 4096"
for mib in $sizes; do
  make_file "a$mib" "$mib"
  cp "$dir/a$mib" "$dir/same$mib"
  python3 "$here/make_edited.py" "$dir/a$mib" "$dir/e$mib" 1000
  cat "$dir/same$mib" "$dir/e$mib" >/dev/null
  t_cmp=$(best cmp "$dir/a$mib" "$dir/same$mib")
  t_our=$(best "$cli" compare "$dir/a$mib" "$dir/e$mib")
  echo "$mib MiB: cmp ${t_cmp}s  byteloom ${t_our}s  time ratio $(ratio "$t_our" "$t_cmp")  ($(rate $((mib << 20)) "$t_our"))"
  rm -f "$dir/same$mib" "$dir/e$mib"
  [ "$mib" = 1024 ] || rm -f "$dir/a$mib"
done

echo "== digests, 1 GiB (ours / openssl dgst: speed ratio, target >= 0.95)"
for algo in sha1 sha256 sha512 md5; do
  t_ssl=$(best openssl dgst "-$algo" "$dir/a1g")
  t_our=$(best "$cli" checksum "$dir/a1g" --algo "$algo")
  echo "$algo: openssl ${t_ssl}s  byteloom ${t_our}s  speed ratio $(ratio "$t_ssl" "$t_our")"
done

echo "== CRC-32, Adler-32, sums, 1 GiB"
t_zlib=$(best zlib_py crc32 "$dir/a1g")
t_cksum=$(best cksum -a crc "$dir/a1g")
t_our=$(best "$cli" checksum "$dir/a1g" --algo crc32)
echo "crc32: zlib ${t_zlib}s  cksum -a crc ${t_cksum}s  byteloom ${t_our}s  vs zlib $(ratio "$t_zlib" "$t_our")  vs cksum $(ratio "$t_cksum" "$t_our")"
t_zlib=$(best zlib_py adler32 "$dir/a1g")
t_our=$(best "$cli" checksum "$dir/a1g" --algo adler32)
echo "adler32: zlib ${t_zlib}s  byteloom ${t_our}s  vs zlib $(ratio "$t_zlib" "$t_our")"
t_our=$(best "$cli" checksum "$dir/a1g" --crc32 1EDC6F41,12345678,ABCDEF01,0,1)
echo "custom CRC-32 (poly 1EDC6F41, not reflected in): ${t_our}s  $(rate $size "$t_our")"
t_our=$(best "$cli" checksum "$dir/a1g" --algo crc-64/we)
echo "CRC-64/WE: ${t_our}s  $(rate $size "$t_our")"
t_our=$(best "$cli" checksum "$dir/a1g" --algo sum64)
echo "64-bit sum: ${t_our}s  $(rate $size "$t_our")"

echo "== all 16 rows at once, 256 MiB (time ratio to the slowest single row, target <= 1.2)"
make_file a256 256
slowest=0
for algo in md2 sha512 md5 md4 sha1; do
  t=$(best "$cli" checksum "$dir/a256" --algo "$algo")
  slowest=$(python3 -c "print(max($slowest, $t))")
done
t_all=$(best "$cli" checksum "$dir/a256" --all)
echo "slowest row ${slowest}s  all rows ${t_all}s  time ratio $(ratio "$t_all" "$slowest")"
rm -f "$dir/a256"

echo "== split and concatenate, 1 GiB (ours / cp: speed ratio, target >= 0.8)"
mkdir -p "$dir/parts"
t_cp=$(best cp "$dir/a1g" "$dir/copy")
t_split=$(best "$cli" split "$dir/a1g" --size 256M --out "$dir/parts" --base p --force)
t_concat=$(best "$cli" concat "$dir/joined" "$dir/parts/p_1" "$dir/parts/p_2" "$dir/parts/p_3" "$dir/parts/p_4" --force)
cmp "$dir/a1g" "$dir/joined"
echo "cp ${t_cp}s  split ${t_split}s ($(ratio "$t_cp" "$t_split"))  concat ${t_concat}s ($(ratio "$t_cp" "$t_concat"))"
