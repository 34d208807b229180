#!/usr/bin/env bash
# Dump benchmark: our writer against mariadb-dump --quick and a raw Connector/C fetch of the same
# table, side by side in one run, on the sandbox server. Ours takes the content digest of the rows
# as a backup does; the SHA-256 of the finished file that the manifest records is timed apart.
#   bench/dump_compare.sh [build-dir]      (default build dir: build)
# Tables (created once in the database dalmoset_bench):
#   mixed  1,000,000 rows of integers, decimals, doubles, dates, times, short and long text with
#          quotes and line breaks, NULLs
#   docs   2,000 rows of 64 KiB random binary documents
# Each tool runs RUNS times (default 5), interleaved; the best wall time counts.
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${1:-$ROOT/build}"
RUNS="${RUNS:-5}"
DRIVER="$BUILD/bench/dalmoset_dump_bench"
[ -x "$DRIVER" ] || { echo "build the driver first: cmake --build $BUILD --target dalmoset_dump_bench" >&2; exit 1; }

"$ROOT/scripts/sandbox.sh" start >/dev/null
eval "$("$ROOT/scripts/sandbox.sh" env)"
export MYSQL_PWD="$DALMOSET_DB_PASSWORD"  # for the stock tools; never on a command line
CONN=(--no-defaults -h"$DALMOSET_DB_HOST" -P"$DALMOSET_DB_PORT" -u"$DALMOSET_DB_USER")
sql() { mariadb "${CONN[@]}" -N -B "$@"; }

DB=dalmoset_bench
OUT="$(mktemp -d "${TMPDIR:-/tmp}/dalmoset-dump-bench.XXXXXX")"
trap 'rm -rf "$OUT"' EXIT

sql -e "CREATE DATABASE IF NOT EXISTS $DB CHARACTER SET utf8mb4"

count() { sql "$DB" -e "SELECT COUNT(*) FROM $1" 2>/dev/null || echo 0; }

if [ "$(count mixed)" != 1000000 ]; then
  echo "creating table mixed (1,000,000 rows)..." >&2
  sql "$DB" -e "
    DROP TABLE IF EXISTS mixed;
    CREATE TABLE mixed (
      id INT NOT NULL PRIMARY KEY, qty BIGINT, price DECIMAL(12,2), ratio DOUBLE, day DATE,
      at_time TIME, stamp DATETIME, name VARCHAR(60), note TEXT, opt INT NULL
    ) ENGINE=InnoDB;
    INSERT INTO mixed
    SELECT seq, CAST(seq AS SIGNED) * 7919 - 4000000000, (seq % 100000) / 100 - 250, seq * 1.000001 / 7,
           '2000-01-01' + INTERVAL (seq % 9000) DAY, SEC_TO_TIME(seq % 86400),
           '2001-01-01 00:00:00' + INTERVAL seq MINUTE,
           CONCAT('Customer ', seq, ' O''Brien'),
           IF(seq % 3 = 0, NULL, CONCAT('Line one of ', seq, '\nline \"two\" ', MD5(seq), '\r\nend \\\\ ok')),
           IF(seq % 5 = 0, NULL, seq % 1000)
    FROM seq_1_to_1000000;"
fi

if [ "$(count docs)" != 2000 ]; then
  echo "creating table docs (2,000 x 64 KiB random)..." >&2
  parts=$(for i in $(seq 1 64); do printf 'RANDOM_BYTES(1024),'; done)
  sql "$DB" -e "
    DROP TABLE IF EXISTS docs;
    CREATE TABLE docs (id INT NOT NULL PRIMARY KEY, name VARCHAR(100), created DATETIME, data LONGBLOB) ENGINE=InnoDB;
    INSERT INTO docs SELECT seq, CONCAT('document_', seq, '.pdf'), '2024-01-01' + INTERVAL seq HOUR,
      CONCAT(${parts%,}) FROM seq_1_to_2000;"
fi

now() { date +%s.%N; }
best() { awk -v a="$1" -v b="$2" 'BEGIN { print (a == "" || b < a) ? b : a }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

declare -A T_RAW T_OURS T_DUMP T_SHA RSS SIZE_OURS SIZE_DUMP
for table in mixed docs; do
  # Warm the buffer pool so the first tool does not pay for the disk.
  "$DRIVER" raw "$DB" "$table" >/dev/null
  for run in $(seq 1 "$RUNS"); do
    s=$(now); "$DRIVER" raw "$DB" "$table" >/dev/null; e=$(now)
    T_RAW[$table]=$(best "${T_RAW[$table]:-}" "$(awk -v s="$s" -v e="$e" 'BEGIN{print e-s}')")

    s=$(now)
    line=$(/usr/bin/time -f "maxrss_kb=%M" -o "$OUT/time" "$DRIVER" ours "$DB" "$table" "$OUT/ours.sql")
    e=$(now)
    T_OURS[$table]=$(best "${T_OURS[$table]:-}" "$(awk -v s="$s" -v e="$e" 'BEGIN{print e-s}')")
    kb=$(sed -n 's/^maxrss_kb=//p' "$OUT/time")
    mb=$(awk -v k="$kb" 'BEGIN{printf "%.1f", k / 1024}')
    RSS[$table]=$(awk -v a="${RSS[$table]:-0}" -v b="$mb" 'BEGIN{print (b > a) ? b : a}')
    SIZE_OURS[$table]=$(stat -c %s "$OUT/ours.sql")
    sha=$("$DRIVER" sha256 "$OUT/ours.sql" | sed -n 's/^seconds=\([0-9.]*\).*/\1/p')
    T_SHA[$table]=$(best "${T_SHA[$table]:-}" "$sha")

    s=$(now); mariadb-dump "${CONN[@]}" --quick "$DB" "$table" >"$OUT/dump.sql"; e=$(now)
    T_DUMP[$table]=$(best "${T_DUMP[$table]:-}" "$(awk -v s="$s" -v e="$e" 'BEGIN{print e-s}')")
    SIZE_DUMP[$table]=$(stat -c %s "$OUT/dump.sql")
  done
done

printf '\n%-7s %10s %10s %10s %14s %12s %14s %12s\n' table raw_s ours_s sha256_s mariadb-dump_s ours_MB mariadb-dump_MB peak_rss_MB
for table in mixed docs; do
  printf '%-7s %10.3f %10.3f %10.3f %14.3f %12.1f %14.1f %12.1f\n' "$table" "${T_RAW[$table]}" "${T_OURS[$table]}" \
    "${T_SHA[$table]}" \
    "${T_DUMP[$table]}" "$(awk -v b="${SIZE_OURS[$table]}" 'BEGIN{print b/1048576}')" \
    "$(awk -v b="${SIZE_DUMP[$table]}" 'BEGIN{print b/1048576}')" "${RSS[$table]}"
done
echo
for table in mixed docs; do
  echo "dump: table=$table ours/raw=$(ratio "${T_OURS[$table]}" "${T_RAW[$table]}")" \
       "ours/mariadb-dump=$(ratio "${T_OURS[$table]}" "${T_DUMP[$table]}") peak_rss_mb=${RSS[$table]}" \
       "file_sha256/ours=$(ratio "${T_SHA[$table]}" "${T_OURS[$table]}")"
done
