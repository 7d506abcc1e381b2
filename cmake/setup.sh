# Shared set-up of run.sh and test.sh: installs the Debian packages the build
# needs when they are missing, then configures and builds incrementally.
# Sourced, not run.

BYTELOOM_PACKAGES="cmake ninja-build g++ pkg-config qt6-base-dev libqscintilla2-qt6-dev \
libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev nlohmann-json3-dev libssl-dev \
fonts-dejavu-core"
# Independent readers of file metadata for the saving tests.
BYTELOOM_PACKAGES="$BYTELOOM_PACKAGES attr acl"
# Checksums: xxHash.
BYTELOOM_PACKAGES="$BYTELOOM_PACKAGES libxxhash-dev"
# The memory bridge tests grant the helper its capability (setcap) and set up
# loop devices (losetup).
BYTELOOM_PACKAGES="$BYTELOOM_PACKAGES libcap2-bin mount"
# The include graph check (cmake/check_includes.py).
BYTELOOM_PACKAGES="$BYTELOOM_PACKAGES python3"
# The format script tests make samples with these tools and check them with
# independent readers (readelf, sfdisk, dumpe2fs, fsck.fat, zipinfo...).
BYTELOOM_PACKAGES="$BYTELOOM_PACKAGES python3 binutils fdisk dosfstools e2fsprogs cpio xz-utils \
zstd lz4 unzip file libjpeg-turbo-progs libtiff-tools webp icoutils flac lame genisoimage \
python3-fonttools python3-distributed"
# The window's icons are SVG drawings (the Qt SVG image plugin reads them).
BYTELOOM_PACKAGES="$BYTELOOM_PACKAGES qt6-svg-dev"
# Qt's own texts in the languages of the window (standard buttons, key names).
BYTELOOM_PACKAGES="$BYTELOOM_PACKAGES qt6-translations-l10n"

byteloom_missing_packages() {
  local missing="" p
  for p in $*; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
  done
  echo $missing
}

byteloom_install() {
  local missing
  missing=$(byteloom_missing_packages "$@")
  [ -z "$missing" ] && return 0
  if [ "$(id -u)" = 0 ]; then
    echo "Installing:$missing" >&2
    apt-get update -qq >&2 || true
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing >&2 || return 1
  else
    echo "These Debian packages are missing. Install them with:" >&2
    echo "  sudo apt-get install -y $missing" >&2
    return 1
  fi
}

# byteloom_build BUILD_DIR [cmake options...]
byteloom_build() {
  local dir=$1; shift
  local jobs
  jobs=$(nproc 2>/dev/null || echo 2)
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S "$BYTELOOM_ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" >&2 || return 1
  fi
  cmake --build "$dir" -j "$jobs" >&2
}
