#!/usr/bin/env bash
# History benchmark, ratios in one run on the same data (the company sample plus one table of
# ROWS rows): the unattended backup with the history on against the same run with it off; what an
# unchanged second run adds to the history; the compressed generation against the plain files;
# a restore from a generation against a restore from the plain folder.
# The run with the history compresses every file (no earlier generation to share with).
# Last line: generations: history/plain_run=R unchanged_added=A compressed/plain=C restore_generation/plain=G
#   ROWS=1000000 ROUNDS=2 BUILD=build KEEP=0 [LEVEL=n] bench/generations_compare.sh
# LEVEL sets the history's zstd level (SQLHistoryLevel) in place of the program's default.
# Each side's best round counts; the runs alternate, so a warm cache favours neither.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${BUILD:-$ROOT/build}"
ROWS="${ROWS:-1000000}"
ROUNDS="${ROUNDS:-2}"
WORK="${WORK:-$(mktemp -d /tmp/dalmoset-generations-bench.XXXXXX)}"
DB=bench_generations
PROGRAM="$BUILD/src/app/dalmoset-backup"
SETTINGS="$BUILD/tests/backup/dalmoset-demo-settings"
cmake --build "$BUILD" --target dalmoset-backup dalmoset-demo-settings -j2 >/dev/null

"$ROOT/scripts/sandbox.sh" start >/dev/null
eval "$("$ROOT/scripts/sandbox.sh" env)"
export MYSQL_PWD="$DALMOSET_DB_PASSWORD"
client() { mariadb --no-defaults -h "$DALMOSET_DB_HOST" -P "$DALMOSET_DB_PORT" -u "$DALMOSET_DB_USER" "$@"; }
cleanup() {
  client -e "DROP DATABASE IF EXISTS $DB; DROP DATABASE IF EXISTS ${DB}_r1; DROP DATABASE IF EXISTS ${DB}_r2" || true
  [ "${KEEP:-0}" = 1 ] || rm -rf "$WORK"
}
trap cleanup EXIT

"$ROOT/scripts/load_company.sh" "$DB" >/dev/null
echo "adding $ROWS rows to $DB.big..." >&2
client "$DB" -e "CREATE TABLE big (id INT NOT NULL PRIMARY KEY, name VARCHAR(64), email VARCHAR(100),
    note TEXT, amount DECIMAL(12,2), created DATETIME, flags INT) DEFAULT CHARSET=utf8mb4;
  INSERT INTO big SELECT seq, CONCAT('Kunde ', seq), CONCAT('k', seq, '@example.com'),
    CONCAT('Ordre ', seq % 977, ' levert til lager ', seq % 13), seq * 1.25,
    '2020-01-01' + INTERVAL seq MINUTE, seq % 7 FROM seq_1_to_$ROWS;"

export APPDATA="$WORK/appdata" HOME="$WORK"
SQL="$WORK/sql/"
HISTORY="$WORK/sql-history"
mkdir -p "$SQL" "$WORK/docs" "$WORK/start/$DB"
"$SETTINGS" "$DALMOSET_DB_HOST:$DALMOSET_DB_PORT" "$DB" "$DALMOSET_DB_USER" "$SQL" "$WORK/docs/" "$WORK/start/" >/dev/null
# Every generation of the run stays; the history switch is set per run below.
setting() { # KEY=VALUE in place of the key's earlier value (the first of a key counts)
  for f in "$APPDATA"/Pelkmar/etc/*.ini; do
    sed -i "/^${1%%=*}=/d" "$f"
    printf '\r\n[STANDARD]\r\n%s\r\n' "$1" >>"$f"
  done
}
setting "SQLHistoryKeepLast=1000"
if [ -n "${LEVEL:-}" ]; then setting "SQLHistoryLevel=$LEVEL"; fi

seconds() { # the wall time of a command, in seconds with milliseconds
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>>"$WORK/errors.log" || { echo "failed: $*" >&2; tail -5 "$WORK/errors.log" >&2; exit 1; }
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }'
}
best() { printf '%s\n' "$@" | sort -g | head -1; }

plain=() history=()
for _ in $(seq 1 "$ROUNDS"); do
  setting "SQLHistory=0"
  plain+=("$(seconds "$PROGRAM" auto)")
  setting "SQLHistory=1"
  # Every file compressed, none shared: the cost of a generation when every table changed.
  rm -rf "$HISTORY"
  history+=("$(seconds "$PROGRAM" auto)")
done
T_PLAIN=$(best "${plain[@]}")
T_HISTORY=$(best "${history[@]}")

# An unchanged run: what it adds to the history on disk (du counts a hard-linked file once).
before=$(du -sb "$HISTORY" | cut -f1)
first=$(du -sb "$HISTORY/$(ls "$HISTORY" | tail -1)" | cut -f1)
"$PROGRAM" auto >/dev/null 2>>"$WORK/errors.log"
after=$(du -sb "$HISTORY" | cut -f1)
LATEST=$(ls "$HISTORY" | tail -1)
PLAIN_BYTES=$(du -sb --exclude='*.json' --exclude='*.txt' "$SQL" | cut -f1)
STORED_BYTES=$(du -sb --exclude='*.json' "$HISTORY/$LATEST" | cut -f1)

r_plain=() r_generation=()
for _ in $(seq 1 "$ROUNDS"); do
  r_plain+=("$(seconds "$PROGRAM" restore --into "${DB}_r1")")
  r_generation+=("$(seconds "$PROGRAM" restore --from "$LATEST" --into "${DB}_r2")")
done
R_PLAIN=$(best "${r_plain[@]}")
R_GENERATION=$(best "${r_generation[@]}")

printf 'backup: plain %.2fs, with history %.2fs; history %s bytes, one unchanged run added %s bytes\n' \
  "$T_PLAIN" "$T_HISTORY" "$before" "$((after - before))" >&2
printf 'files: plain %s bytes, compressed %s bytes; restore: plain %.2fs, from a generation %.2fs\n' \
  "$PLAIN_BYTES" "$STORED_BYTES" "$R_PLAIN" "$R_GENERATION" >&2
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.4f", a / b }'; }
echo "generations: history/plain_run=$(ratio "$T_HISTORY" "$T_PLAIN")" \
  "unchanged_added=$(ratio "$((after - before))" "$first")" \
  "compressed/plain=$(ratio "$STORED_BYTES" "$PLAIN_BYTES")" \
  "restore_generation/plain=$(ratio "$R_GENERATION" "$R_PLAIN")"
