#!/usr/bin/env bash
# ./test.sh: installs what the build needs, builds, and runs every test
# through CTest.  ./test.sh --fuzz [SECONDS] builds the libFuzzer targets with
# clang and runs each for SECONDS (default 60).  ./test.sh --sanitize builds
# in build-sanitize with AddressSanitizer and UndefinedBehaviorSanitizer
# (GCC) and runs the whole suite there.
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

if [ "${1:-}" = "--sanitize" ]; then
  # The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer;
  # leaks of the system libraries' one-time allocations are suppressed.
  byteloom_install $BYTELOOM_PACKAGES
  BUILD="$BYTELOOM_ROOT/build-sanitize"
  byteloom_build "$BUILD" -DBYTELOOM_SANITIZE=ON -DBYTELOOM_BENCH=OFF
  export ASAN_OPTIONS="detect_leaks=1:fast_unwind_on_malloc=0:abort_on_error=0"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  export LSAN_OPTIONS="suppressions=$BYTELOOM_ROOT/tests/sanitizers/lsan.supp:print_suppressions=0"
  cd "$BUILD"
  ctest --output-on-failure -j "$(nproc 2>/dev/null || echo 2)" --timeout 1800
  exit $?
fi

byteloom_install $BYTELOOM_PACKAGES
BUILD="$BYTELOOM_ROOT/build"
byteloom_build "$BUILD"
cd "$BUILD"
ctest --output-on-failure -j "$(nproc 2>/dev/null || echo 2)" --timeout 900
