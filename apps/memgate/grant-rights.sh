#!/bin/sh
# Grants the memgate helper the right to read and write the memory of other
# users' processes: the cap_sys_ptrace file capability on the installed
# helper.  Run it as root, or through pkexec:
#
#   sudo apps/memgate/grant-rights.sh /usr/local/bin/memgate
#   pkexec /path/to/grant-rights.sh /usr/local/bin/memgate
#
# "--revoke" takes the capability away again.  The helper must not be
# set-user-id (it refuses to run so); the script clears those bits.
set -eu

revoke=0
if [ "${1:-}" = "--revoke" ]; then
  revoke=1
  shift
fi
helper=${1:-}
if [ -z "$helper" ] || [ ! -f "$helper" ]; then
  echo "usage: $0 [--revoke] PATH-TO-MEMGATE" >&2
  exit 2
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "$0: run it as root (sudo or pkexec)" >&2
  exit 1
fi
if ! command -v setcap >/dev/null 2>&1; then
  echo "$0: setcap is missing (Debian package libcap2-bin)" >&2
  exit 1
fi
chmod u-s,g-s "$helper"
if [ "$revoke" -eq 1 ]; then
  setcap -r "$helper" 2>/dev/null || true
else
  # The file system must keep extended attributes (a local one does; some
  # network and overlay file systems do not).
  setcap cap_sys_ptrace+ep "$helper"
fi
getcap "$helper" || true
