#!/usr/bin/env bash
# Builds the Debian package of the program with CPack:
#   scripts/package.sh [--build-dir DIR] [--output DIR]
# The build folder (default: build) is configured when it is not yet and reused when it is; only
# the two programs are built. The package dalmoset-backup_<version>_<arch>.deb and its .sha256 go to
# the output folder (default: dist). Install it with: sudo apt install ./dist/dalmoset-backup_*.deb
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="$ROOT/build"
OUT="$ROOT/dist"
while [ $# -gt 0 ]; do
  case "$1" in
    --build-dir) BUILD="$2"; shift 2 ;;
    --output) OUT="$2"; shift 2 ;;
    -h|--help) sed -n '2,6p' "$0"; exit 0 ;;
    *) echo "package.sh: unknown argument $1" >&2; exit 64 ;;
  esac
done

"$ROOT/scripts/setup.sh"
if [ ! -f "$BUILD/CMakeCache.txt" ]; then
  launcher=()
  if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
  cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" >/dev/null
fi
cmake --build "$BUILD" -j"$(nproc)" --target dalmoset-backup dalmoset-backup-gui

mkdir -p "$OUT"
OUT="$(cd "$OUT" && pwd)"
# The packaging work folder goes beside the package and is removed afterwards.
cpack --config "$BUILD/CPackConfig.cmake" -G DEB -B "$OUT" >"$OUT/cpack.log" 2>&1 || {
  cat "$OUT/cpack.log" >&2
  exit 1
}
rm -rf "$OUT/_CPack_Packages" "$OUT/cpack.log"
ls "$OUT"/dalmoset-backup_*.deb
