#!/usr/bin/env bash
# One lane of CI (.ci/run runs them all, scripts/test.sh is the main one):
#   ci_lane.sh format   clang-format (the repo's .clang-format) over src/ tests/ bench/: no change wanted
#   ci_lane.sh tsan     ThreadSanitizer build of the tests that run threads (build-tsan/), and those tests
#   ci_lane.sh asan     the test command (scripts/test.sh) on the whole suite built with
#                       AddressSanitizer + UndefinedBehaviorSanitizer and warnings as errors (build-asan/)
# The sanitizer lanes build at -O1 with line tables only (-g1), without the benchmarks; they use the
# throwaway server (started and stopped here when none runs) and fail on any sanitizer report, also
# one from a program a test starts (every report is also written under <build>/sanitizer-logs/).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
lane="${1:-}"
# shellcheck source=scripts/sanitizers.sh
. "$ROOT/scripts/sanitizers.sh"
# shellcheck source=scripts/compiler_cache.sh
. "$ROOT/scripts/compiler_cache.sh"
jobs="${DALMOSET_CI_JOBS:-$(nproc)}"

# The tests that run threads: the runs on several connections, the windows' runs on their worker
# thread (with the settings they share) and the calls they hand to the GUI thread, the unattended
# runs, the runs a stop token or a signal ends, the stop tokens, claims and joining guard
# themselves, the compressed copy made beside a dump, and the other tests that start threads of
# their own.
# A test that runs threads of its own starts its commands with tests/support/child_process.h, not
# QProcess: QProcess's child shares the parent's memory until its exec, and ThreadSanitizer then
# loses sight of the starting thread's locks (every later hand-over of it is reported as a race).
TSAN_TESTS=(
  backup_test_parallel_backup restore_test_parallel_restore backup_test_unattended
  backup_test_backup_windows restore_test_restore_window verify_test_verify
  common_test_settings_store common_test_run_control
  restore_test_unattended_restore app_test_exit_codes
  backup_test_backup_session backup_test_backup_run backup_test_document_export
  restore_test_restore_run restore_test_document_import
  common_test_backup_manifest signin_test_signin_failures
  sqlscript_test_parser sqlscript_test_script sqlscript_test_compressed_copy frames_test_gui_calls
)

format_lane() {
  command -v clang-format >/dev/null 2>&1 || "$ROOT/scripts/setup.sh"
  cd "$ROOT"
  git ls-files -z 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'bench/*.h' \
    | xargs -0 clang-format --style=file --dry-run --Werror
  echo "format: every file is formatted"
}

# tsan_lane <build dir> <cmake args...> -- <ctest args...>: the TSan build of the threaded tests.
tsan_lane() {
  local build=$1; shift
  local config=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do config+=("$1"); shift; done
  shift
  "$ROOT/scripts/setup.sh"
  sanitizer_cmake_args thread
  cmake -S "$ROOT" -B "$build" "${SANITIZER_ARGS[@]}" "${config[@]}" "${CACHE_ARGS[@]}" >/dev/null
  cmake --build "$build" -j"$jobs" --target "${TSAN_TESTS[@]}"

  local started_here=0
  if ! "$ROOT/scripts/sandbox.sh" env >/dev/null 2>&1; then
    "$ROOT/scripts/sandbox.sh" start >/dev/null
    started_here=1
  fi
  # shellcheck disable=SC2064
  trap "if [ $started_here = 1 ]; then '$ROOT/scripts/sandbox.sh' stop || true; fi" EXIT
  eval "$("$ROOT/scripts/sandbox.sh" env)"
  sanitizer_env "$build"

  local status=0
  (cd "$build" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$jobs" --timeout 1500 "$@") || status=$?
  sanitizer_verdict "$build" $status
}

case "$lane" in
  format) format_lane ;;
  tsan)
    regex="^($(IFS='|'; echo "${TSAN_TESTS[*]}"))\\."
    # The window program is not built: of these tests only the one that starts it needs it, and
    # it starts no thread of ours (the main and asan lanes run it).
    tsan_lane "${DALMOSET_TSAN_BUILD_DIR:-$ROOT/build-tsan}" -DDALMOSET_WITH_WINDOW_PROGRAM=OFF \
      -- -R "$regex" -E '^app_test_exit_codes\.ExitCodes\.TheWindowIsTheProgramBesideTheUnattendedOne$'
    ;;
  asan)
    # The README's test command on the suite built with AddressSanitizer + UBSan and -Werror.
    DALMOSET_SANITIZE=address,undefined DALMOSET_WERROR=ON \
      DALMOSET_BUILD_DIR="${DALMOSET_ASAN_BUILD_DIR:-$ROOT/build-asan}" exec "$ROOT/scripts/test.sh"
    ;;
  *) echo "usage: $0 format|tsan|asan" >&2; exit 2 ;;
esac
