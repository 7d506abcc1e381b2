# Sourced by the benchmark scripts that time Lua 5.4 as the peer: installs
# lua5.4 when it is missing and this runs as root, else stops with a hint.
if ! command -v lua5.4 >/dev/null 2>&1; then
  if [ "$(id -u)" = 0 ]; then
    apt-get install -y lua5.4 >/dev/null
  else
    echo "lua5.4 is missing: apt-get install lua5.4" >&2
    exit 1
  fi
fi
