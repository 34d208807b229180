# Sourced by scripts/test.sh and scripts/ci_lane.sh: how a sanitizer build is configured, the
# options its tests run with, and the verdict on the reports they left.
# The sanitizer builds use -O1 with line tables only (-g1) and leave out the benchmarks.

# sanitizer_cmake_args <sanitizers>: sets SANITIZER_ARGS to the configure switches of a build
# with those sanitizers.
sanitizer_cmake_args() {
  SANITIZER_ARGS=(-DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1" -DDALMOSET_SANITIZE="$1"
    -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON)
}

# sanitizer_env <build dir>: exports the options the tests (and the programs they start) run
# with; the reports go under <build>/sanitizer-logs/, emptied here.
sanitizer_env() {
  local logs="$1/sanitizer-logs" root
  root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
  rm -rf "$logs"; mkdir -p "$logs"
  # A report ends the process with 86, a code no program of ours uses, so that a test expecting a
  # failure's exit code cannot take a report for it; log_path keeps reports of started programs.
  local common="halt_on_error=1:exitcode=86:log_path=$logs/report"
  export ASAN_OPTIONS="$common:abort_on_error=0:detect_leaks=1:check_initialization_order=1:strict_init_order=1"
  export LSAN_OPTIONS="suppressions=$root/.ci/lsan.supp:print_suppressions=0"
  export UBSAN_OPTIONS="$common:print_stacktrace=1"
  # The largest history: a report whose earlier access has dropped out of it has no stack, and a
  # suppression cannot match a stack that is not there.
  export TSAN_OPTIONS="$common:second_deadlock_stack=1:history_size=7:suppressions=$root/.ci/tsan.supp:print_suppressions=0"
}

# sanitizer_verdict <build dir> <tests' status>: the status, or 86 when any report was written.
sanitizer_verdict() {
  local logs="$1/sanitizer-logs" status=$2
  if compgen -G "$logs/report*" >/dev/null; then
    echo "sanitizer reports (also of programs the tests started):" >&2
    cat "$logs"/report* >&2
    [ "$status" = 0 ] && status=86
  fi
  return "$status"
}
