#!/usr/bin/env bash
# The test command: installs what is missing, builds, starts the throwaway server, runs every
# test, stops the server (also after a failure) and exits with ctest's status.
#   DALMOSET_WERROR=ON              a warning in the project's code fails the build (CI)
#   DALMOSET_SANITIZE=address,undefined (or thread)
#                                   the suite built with those sanitizers (in build-asan/ or
#                                   build-tsan/); a sanitizer report fails the run (CI runs the
#                                   suite this way)
#   DALMOSET_BUILD_DIR=DIR          another build folder
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source=scripts/sanitizers.sh
. "$ROOT/scripts/sanitizers.sh"
# shellcheck source=scripts/compiler_cache.sh
. "$ROOT/scripts/compiler_cache.sh"
SANITIZE="${DALMOSET_SANITIZE:-}"
case "$SANITIZE" in
  "") default_build="$ROOT/build"; config=(-DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
  thread) default_build="$ROOT/build-tsan" ;;
  *) default_build="$ROOT/build-asan" ;;
esac
BUILD="${DALMOSET_BUILD_DIR:-$default_build}"
if [ -n "$SANITIZE" ]; then
  sanitizer_cmake_args "$SANITIZE"
  config=("${SANITIZER_ARGS[@]}")
fi

"$ROOT/scripts/setup.sh"
cmake -S "$ROOT" -B "$BUILD" "${config[@]}" "${CACHE_ARGS[@]}" ${DALMOSET_WERROR:+-DDALMOSET_WERROR=$DALMOSET_WERROR} >/dev/null
cmake --build "$BUILD" -j"$(nproc)"

started_here=0
if ! "$ROOT/scripts/sandbox.sh" env >/dev/null 2>&1; then
  "$ROOT/scripts/sandbox.sh" start >/dev/null
  started_here=1
fi
cleanup() { if [ $started_here = 1 ]; then "$ROOT/scripts/sandbox.sh" stop || true; fi; }
trap cleanup EXIT
eval "$("$ROOT/scripts/sandbox.sh" env)"
[ -n "$SANITIZE" ] && sanitizer_env "$BUILD"

status=0
(cd "$BUILD" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)" --timeout 1500) || status=$?
[ -n "$SANITIZE" ] && { sanitizer_verdict "$BUILD" $status || status=$?; }
exit $status
