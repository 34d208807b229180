#!/usr/bin/env bash
# The test command: installs what is missing, builds, starts the throwaway server, runs every
# test, stops the server (also after a failure) and exits with ctest's status.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${DALMOSET_BUILD_DIR:-$ROOT/build}"

"$ROOT/scripts/setup.sh"
# DALMOSET_WERROR=ON (CI) makes a warning in the project's code fail the build.
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo ${DALMOSET_WERROR:+-DDALMOSET_WERROR=$DALMOSET_WERROR} >/dev/null
cmake --build "$BUILD" -j"$(nproc)"

started_here=0
if ! "$ROOT/scripts/sandbox.sh" env >/dev/null 2>&1; then
  "$ROOT/scripts/sandbox.sh" start >/dev/null
  started_here=1
fi
cleanup() { if [ $started_here = 1 ]; then "$ROOT/scripts/sandbox.sh" stop || true; fi; }
trap cleanup EXIT
eval "$("$ROOT/scripts/sandbox.sh" env)"

status=0
(cd "$BUILD" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)" --timeout 1500) || status=$?
exit $status
