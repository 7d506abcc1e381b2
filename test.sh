#!/usr/bin/env bash
# ./test.sh: installs what the build needs, builds, and runs every test
# through CTest.  ./test.sh --fuzz [SECONDS] builds the libFuzzer targets with
# clang and runs each for SECONDS (default 60).
set -euo pipefail
BYTELOOM_ROOT=$(cd "$(dirname "$0")" && pwd)
. "$BYTELOOM_ROOT/cmake/setup.sh"

if [ "${1:-}" = "--fuzz" ]; then
  seconds=${2:-60}
  byteloom_install $BYTELOOM_PACKAGES clang libclang-rt-dev
  BUILD="$BYTELOOM_ROOT/build-fuzz"
  byteloom_build "$BUILD" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DBYTELOOM_FUZZ=ON -DBYTELOOM_GUI=OFF -DBYTELOOM_BENCH=OFF -DBUILD_TESTING=OFF \
    -DBYTELOOM_WERROR=OFF
  status=0
  for fuzzer in "$BUILD"/fuzz/*; do
    [ -x "$fuzzer" ] || continue
    name=$(basename "$fuzzer")
    corpus="$BYTELOOM_ROOT/tests/fuzz/corpus/$name"
    work="$BUILD/corpus/$name"
    mkdir -p "$work"
    echo "== $name for ${seconds}s"
    "$fuzzer" -max_total_time="$seconds" -timeout=10 -artifact_prefix="$BUILD/$name-" \
      "$work" $( [ -d "$corpus" ] && echo "$corpus" ) 2>"$BUILD/$name.log" || {
        status=1; echo "$name found a problem: see $BUILD/$name.log"; }
    tail -n 1 "$BUILD/$name.log"
  done
  exit $status
fi

byteloom_install $BYTELOOM_PACKAGES
BUILD="$BYTELOOM_ROOT/build"
byteloom_build "$BUILD"
cd "$BUILD"
ctest --output-on-failure -j "$(nproc 2>/dev/null || echo 2)" --timeout 900
