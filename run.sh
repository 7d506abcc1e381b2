#!/usr/bin/env bash
# ./run.sh [FILE]: builds if needed and opens FILE (or a bundled sample) in the
# editor; without a display it prints the file through byteloom-cli dump.
set -euo pipefail
BYTELOOM_ROOT=$(cd "$(dirname "$0")" && pwd)
. "$BYTELOOM_ROOT/cmake/setup.sh"
byteloom_install $BYTELOOM_PACKAGES
byteloom_build "$BYTELOOM_ROOT/build"
bin="$BYTELOOM_ROOT/build/bin"
files=("$@")
[ ${#files[@]} -eq 0 ] && files=("$BYTELOOM_ROOT/resources/samples/sample.png")
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$bin/byteloom" "${files[@]}"
fi
status=0
for f in "${files[@]}"; do
  "$bin/byteloom-cli" dump "$f" || status=$?
done
exit $status
