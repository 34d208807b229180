#!/usr/bin/env bash
# Restore benchmark: the same dump file of a 1,000,000-row table, written by the project's dump
# writer, replayed into an empty database by our restore entry and by the stock mariadb client,
# side by side in one run; then lexing and splitting alone (no server) on that file.
# Last line: restore: ours/mariadb=R lex_mb_s=S peak_rss_mb=M
#   ROWS=1000000 ROUNDS=2 BUILD=build-bench KEEP=0 bench/restore_compare.sh
# Each side's best round counts; lexing is timed in CPU time of the process (best of 3 rounds).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${BUILD:-$ROOT/build-bench}"
ROWS="${ROWS:-1000000}"
ROUNDS="${ROUNDS:-2}"
WORK="${WORK:-$(mktemp -d /tmp/dalmoset-restore-bench.XXXXXX)}"
mkdir -p "$WORK"
FILE="$WORK/big.sql"

"$ROOT/scripts/sandbox.sh" start >/dev/null
eval "$("$ROOT/scripts/sandbox.sh" env)"
client() {
  mariadb --no-defaults -h "$DALMOSET_DB_HOST" -P "$DALMOSET_DB_PORT" -u "$DALMOSET_DB_USER" \
    -p"$DALMOSET_DB_PASSWORD" "$@"
}
cleanup() {
  client -e "DROP DATABASE IF EXISTS bench_restore_ours; DROP DATABASE IF EXISTS bench_restore_stock" || true
  [ "${KEEP:-0}" = 1 ] || rm -rf "$WORK"
}
trap cleanup EXIT

# The driver: a target of the build when bench/ includes restore.cmake, else built here.
DRIVER="$BUILD/bench/dalmoset_restore_bench"
if [ ! -f "$BUILD/CMakeCache.txt" ]; then
  cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
if cmake --build "$BUILD" --target dalmoset_restore_bench -j2 >/dev/null 2>&1; then
  :
else
  cmake --build "$BUILD" --target dalmoset_sqlscript -j2 >/dev/null
  DRIVER="$WORK/dalmoset_restore_bench"
  g++ -std=c++20 -O2 -I"$ROOT/src/sqlscript" -I"$ROOT/src/db" "$ROOT/bench/restore_bench.cpp" \
    "$BUILD/src/sqlscript/libdalmoset_sqlscript.a" "$BUILD/src/db/libdalmoset_db.a" \
    $(pkg-config --cflags --libs libmariadb) -lpthread -o "$DRIVER"
fi

# Source table, made once and kept: text with quotes, backslashes and line breaks, binary bytes.
have=$(client -N -e "SELECT COUNT(*) FROM bench_restore_src.big" 2>/dev/null || echo 0)
if [ "$have" != "$ROWS" ]; then
  echo "creating bench_restore_src.big with $ROWS rows..." >&2
  client -e "DROP DATABASE IF EXISTS bench_restore_src; CREATE DATABASE bench_restore_src;
    CREATE TABLE bench_restore_src.big (
      id INT NOT NULL PRIMARY KEY, name VARCHAR(64), email VARCHAR(100), note TEXT,
      amount DECIMAL(12,2), created DATETIME, flags INT, hash VARBINARY(16)) DEFAULT CHARSET=utf8mb4;
    INSERT INTO bench_restore_src.big
      SELECT seq, CONCAT('Kunde ', seq, ' O''Hara \"Ærlig\"'), CONCAT('k', seq, '@example.com'),
        CONCAT(REPEAT(MD5(seq), 10), ' linje\nto \\\\ tilbake'), seq * 1.25,
        '2020-01-01' + INTERVAL seq MINUTE, seq % 7, UNHEX(MD5(seq))
      FROM bench_restore_src.seq_1_to_$ROWS;"
fi

"$DRIVER" dump bench_restore_src big "$FILE" >&2
SIZE_MB=$(( $(stat -c %s "$FILE") / 1000000 ))
echo "file: $FILE, $SIZE_MB MB" >&2

# Before each replay: let the server write back what the previous load left dirty (up to a
# minute), so that the side that runs second does not pay for the first one's pages.
quiesce() {
  local i dirty
  for i in $(seq 1 60); do
    dirty=$(client -N -e "SHOW GLOBAL STATUS LIKE 'Innodb_buffer_pool_pages_dirty'" | awk '{print $2}')
    [ "${dirty:-0}" -lt 2000 ] && return 0
    sleep 1
  done
}

best_ours=""; best_stock=""
for round in $(seq 1 "$ROUNDS"); do
  client -e "DROP DATABASE IF EXISTS bench_restore_stock; CREATE DATABASE bench_restore_stock;
             DROP DATABASE IF EXISTS bench_restore_ours; CREATE DATABASE bench_restore_ours;"
  # The order alternates between rounds, so that neither side always meets a busier server.
  run_stock() {
    quiesce
    local t0 t1; t0=$(date +%s.%N)
    client bench_restore_stock < "$FILE"
    t1=$(date +%s.%N); stock=$(awk "BEGIN{printf \"%.3f\", $t1 - $t0}")
  }
  run_ours() {
    quiesce
    local t0 t1; t0=$(date +%s.%N)
    line=$("$DRIVER" restore bench_restore_ours "$FILE")
    t1=$(date +%s.%N); ours=$(awk "BEGIN{printf \"%.3f\", $t1 - $t0}")
  }
  if [ $((round % 2)) = 1 ]; then run_stock; run_ours; else run_ours; run_stock; fi
  rss=$(echo "$line" | sed -n 's/.*peak_rss_mb=\([0-9.]*\).*/\1/p')
  echo "round $round: mariadb ${stock}s, ours ${ours}s ($line)" >&2
  best_stock=$(awk -v b="$best_stock" -v x="$stock" 'BEGIN{print (b == "" || x + 0 < b + 0) ? x : b}')
  best_ours=$(awk -v b="$best_ours" -v x="$ours" 'BEGIN{print (b == "" || x + 0 < b + 0) ? x : b}')
  # Both copies must be equal to the source.
  src=$(client -N -e "CHECKSUM TABLE bench_restore_src.big" | awk '{print $2}')
  a=$(client -N -e "CHECKSUM TABLE bench_restore_ours.big" | awk '{print $2}')
  b=$(client -N -e "CHECKSUM TABLE bench_restore_stock.big" | awk '{print $2}')
  if [ "$src" != "$a" ] || [ "$src" != "$b" ]; then
    echo "checksum mismatch: source $src, ours $a, mariadb $b" >&2; exit 1
  fi
done

lexline=$("$DRIVER" lex "$FILE" 3)
echo "lex: $lexline" >&2
lex=$(echo "$lexline" | sed -n 's/.*lex_mb_s=\([0-9.]*\).*/\1/p')
ratio=$(awk "BEGIN{printf \"%.3f\", $best_ours / $best_stock}")
echo "restore: ours/mariadb=$ratio lex_mb_s=$lex peak_rss_mb=$rss"
