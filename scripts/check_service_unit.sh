#!/usr/bin/env bash
# Checks the scheduled backup's systemd unit as systemd itself would: "systemd-analyze verify" on
# the unit and its timer, and "systemd-analyze security", whose exposure score it prints and holds
# to a limit. With --trace it also runs the program under strace and proves that every system call
# it made passes the unit's SystemCallFilter, and that it never asked for memory that is writable
# and executable or made memory executable (MemoryDenyWriteExecute).
#   scripts/check_service_unit.sh [--program PATH] [--max SCORE] [--unit-dir DIR] [--trace ARGS...]
# PATH: the program ExecStart is pointed at (it must exist; default: build/src/app/dalmoset-backup).
# SCORE: the highest exposure allowed (default 2.5). ARGS: the program's arguments for the trace,
# e.g. --trace auto (run it where a sign-in is set up, as the service's user would).
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
PROGRAM="$ROOT/build/src/app/dalmoset-backup"
MAX=2.5
UNIT_DIR="$ROOT/packaging"
TRACE=()
while [ $# -gt 0 ]; do
  case "$1" in
    --program) PROGRAM="$2"; shift 2 ;;
    --program=*) PROGRAM="${1#*=}"; shift ;;
    --max) MAX="$2"; shift 2 ;;
    --max=*) MAX="${1#*=}"; shift ;;
    --unit-dir) UNIT_DIR="$2"; shift 2 ;;
    --unit-dir=*) UNIT_DIR="${1#*=}"; shift ;;
    --trace) shift; TRACE=("$@"); [ ${#TRACE[@]} -gt 0 ] || { echo "--trace needs the program's arguments" >&2; exit 64; }; break ;;
    -h | --help) sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "check_service_unit: unknown argument $1" >&2; echo "Try '$0 --help' for more information." >&2; exit 64 ;;
  esac
done
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v systemd-analyze >/dev/null || fail "systemd-analyze is not installed (package systemd)"
[ -x "$PROGRAM" ] || fail "no program at $PROGRAM (build it, or give --program)"

SCRATCH="$(mktemp -d)"
trap 'rm -rf "$SCRATCH"' EXIT
cp "$UNIT_DIR/dalmoset-backup.service" "$UNIT_DIR/dalmoset-backup.timer" "$SCRATCH/"
UNIT="$SCRATCH/dalmoset-backup.service"
sed -i "s#^ExecStart=/usr/bin/dalmoset-backup#ExecStart=$PROGRAM#" "$UNIT"

systemd-analyze verify --man=no "$SCRATCH/dalmoset-backup.timer" "$UNIT" >"$SCRATCH/verify.txt" 2>&1 ||
  fail "systemd-analyze verify: $(cat "$SCRATCH/verify.txt")"
echo "verify: ok"

systemd-analyze security --offline=true --no-pager "$UNIT" >"$SCRATCH/security.txt" 2>&1 || true
score="$(sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p' "$SCRATCH/security.txt")"
[ -n "$score" ] || fail "systemd-analyze security gave no score: $(cat "$SCRATCH/security.txt")"
echo "systemd-analyze security: exposure $score (at most $MAX)"
grep '✗' "$SCRATCH/security.txt" | sed 's/^/  /' || true
awk -v s="$score" -v m="$MAX" 'BEGIN { exit !(s <= m) }' || fail "exposure $score is above $MAX"

[ ${#TRACE[@]} -gt 0 ] || exit 0
command -v strace >/dev/null || fail "--trace needs strace"

# The system calls of a group, with the groups it names expanded.
expand() {
  systemd-analyze syscall-filter "$1" | sed 's/^ *//' | grep -v '^#' | grep -v '^$' | tail -n +2 |
    while read -r item; do
      case "$item" in
        @*) expand "$item" ;;
        *) echo "$item" ;;
      esac
    done
}
names() { for item in "$@"; do case "$item" in @*) expand "$item" ;; *) echo "$item" ;; esac; done; }
allowed=() denied=()
while IFS= read -r line; do
  value="${line#SystemCallFilter=}"
  if [[ "$value" == "~"* ]]; then read -ra items <<<"${value#\~}"; denied+=("${items[@]}")
  else read -ra items <<<"$value"; allowed+=("${items[@]}"); fi
done < <(grep '^SystemCallFilter=' "$UNIT")
names "${allowed[@]}" | sort -u >"$SCRATCH/allowed"
names "${denied[@]}" | sort -u >"$SCRATCH/denied"

code=0
strace -f -qq -o "$SCRATCH/trace" "$PROGRAM" "${TRACE[@]}" >"$SCRATCH/out" 2>&1 || code=$?
echo "traced: dalmoset-backup ${TRACE[*]} (exit $code)"
sed -E -n 's/^[0-9]+ +([a-z0-9_]+)\(.*/\1/p' "$SCRATCH/trace" | sort -u >"$SCRATCH/used"
outside="$( (comm -23 "$SCRATCH/used" "$SCRATCH/allowed"; comm -12 "$SCRATCH/used" "$SCRATCH/denied") | sort -u | tr '\n' ' ')"
[ -z "$outside" ] || fail "system calls the unit's filter refuses: $outside"
echo "system calls: $(wc -l <"$SCRATCH/used") kinds, all let through by the filter"
awk '/^[0-9]+ +mmap\(/ && /PROT_WRITE/ && /PROT_EXEC/ { print; next }
     /^[0-9]+ +(pkey_)?mprotect\(/ && /PROT_EXEC/ { print }' "$SCRATCH/trace" >"$SCRATCH/wx"
[ ! -s "$SCRATCH/wx" ] || fail "memory made writable and executable, or executable later: $(head -n 3 "$SCRATCH/wx")"
echo "memory: never writable and executable"
