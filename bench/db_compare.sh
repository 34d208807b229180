#!/usr/bin/env bash
# Whole-database benchmark: our unattended backup and restore against mydumper/myloader and
# mariadb-dump/mariadb, at 1, 2 and 4 connections, side by side in one run on the sandbox server.
#   bench/db_compare.sh [build-dir]        (default build dir: build)
#   SCALE=0.05 bench/db_compare.sh         (a quick run: every row count times SCALE)
#   THREADS="1 2 4"                        (the connection counts to compare)
#   SHAPES="mixed bigtable"                (the data shapes to compare, below)
#   REPEAT=3                               (runs of each pair; the ratios are the median run's)
#   TRANSPORT=socket|tcp                   (how every tool reaches the server: its Unix socket, the
#                                           default, as an administrator on the same machine would;
#                                           or TCP to its port, where ours negotiates TLS)
# Two shapes, each a database created once:
#   mixed     dalmoset_dbbench: eight tables: big (1,000,000 rows), three of 100,000 rows, docs
#             (blobs of 64 KiB), and three small ones (users among them, which the sign-in of our
#             tool reads); mydumper splits nothing (a table is its unit).
#   bigtable  dalmoset_dbbench_one: one table of 2,000,000 rows beside the three small ones, where
#             only splitting the one table can use more connections; mydumper splits it into
#             chunks (--rows), myloader loads the chunks side by side.
# Every restore's copy is compared with its source by CHECKSUM TABLE. mariadb-dump and the
# mariadb client use one connection whatever N is; they run once per shape.
# The last lines:
#   db-dump: shape=S threads=N ours/mydumper=R spread=A-B ours/mariadb-dump=R peak_rss_mb=M
#   db-restore: shape=S threads=N ours/myloader=R spread=A-B ours/mariadb=R peak_rss_mb=M
# (R: wall time ratio, below 1 is faster than the peer: the median of REPEAT runs, each ours and
# the peer's one after the other, so that both see the same neighbours; A-B: the lowest and
# highest of those ratios; M: our highest peak resident memory.)
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${1:-$ROOT/build}"
SCALE="${SCALE:-1}"
THREADS="${THREADS:-1 2 4}"
REPEAT="${REPEAT:-3}"
APP="$BUILD/src/app/dalmoset-backup"
[ -x "$APP" ] || { echo "build the program first: cmake --build $BUILD --target dalmoset-backup" >&2; exit 1; }
for tool in mydumper myloader mariadb-dump mariadb /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "$tool is missing" >&2; exit 1; }
done

"$ROOT/scripts/sandbox.sh" start >/dev/null
eval "$("$ROOT/scripts/sandbox.sh" env)"
export MYSQL_PWD="$DALMOSET_DB_PASSWORD"  # for the stock client; never on a command line
TRANSPORT="${TRANSPORT:-socket}"
if [ "$TRANSPORT" = socket ]; then
  WHERE=(-S "$DALMOSET_DB_SOCKET")
  OURS_WHERE=(--socket "$DALMOSET_DB_SOCKET")
else
  WHERE=(-h "$DALMOSET_DB_HOST" -P "$DALMOSET_DB_PORT")
  OURS_WHERE=(--server "$DALMOSET_DB_HOST:$DALMOSET_DB_PORT")
fi
CONN=(--no-defaults "${WHERE[@]}" -u"$DALMOSET_DB_USER")
sql() { mariadb "${CONN[@]}" -N -B "$@"; }

WORK="$(mktemp -d "${TMPDIR:-/tmp}/dalmoset-db-bench.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT
# mydumper and myloader read the password from a file of the owner's only.
PEERCNF="$WORK/peer.cnf"
( umask 077; printf '[client]\npassword=%s\n[mydumper]\npassword=%s\n[myloader]\npassword=%s\n' \
    "$DALMOSET_DB_PASSWORD" "$DALMOSET_DB_PASSWORD" "$DALMOSET_DB_PASSWORD" >"$PEERCNF" )
PEER=(--defaults-file="$PEERCNF" "${WHERE[@]}" -u "$DALMOSET_DB_USER")

SHAPES="${SHAPES:-mixed bigtable}"
rows() { awk -v n="$1" -v s="$SCALE" 'BEGIN{r=int(n*s); print (r < 1) ? 1 : r}'; }
BIG=$(rows 1000000); MID=$(rows 100000); DOCS=$(rows 500); HUGE=$(rows 2000000)
# mydumper's chunk for the one big table: about twenty chunks, to be loaded side by side.
CHUNK=$(( HUGE / 20 > 1000 ? HUGE / 20 : 1000 ))
count() { sql "$SRC" -e "SELECT COUNT(*) FROM $1" 2>/dev/null || echo 0; }

small_tables() {
  sql "$SRC" -e "
    CREATE TABLE small_codes (code CHAR(4) PRIMARY KEY, label VARCHAR(40)) ENGINE=InnoDB;
    INSERT INTO small_codes SELECT LPAD(seq, 4, '0'), CONCAT('Code ', seq) FROM seq_1_to_50;
    CREATE TABLE small_conf (k VARCHAR(40) PRIMARY KEY, v VARCHAR(200)) ENGINE=InnoDB;
    INSERT INTO small_conf VALUES ('a', '1'), ('b', NULL), ('c', 'x''y');"
  sql "$SRC" <"$ROOT/tests/fixtures/company_users.sql"
}

# The rows of a big table: numbers, text with quotes and line ends, NULLs, dates.
big_rows() {  # table rows
  echo "INSERT INTO $1 SELECT seq, CAST(seq AS SIGNED) * 7919 - 4000000000, (seq % 100000) / 100 - 250, seq / 7,
      '2000-01-01' + INTERVAL (seq % 9000) DAY, '2001-01-01' + INTERVAL seq MINUTE,
      CONCAT('Customer ', seq, ' O''Brien'), IF(seq % 3 = 0, NULL, CONCAT('Line ', seq, '\n\"two\" ', MD5(seq))),
      IF(seq % 5 = 0, NULL, seq % 1000) FROM seq_1_to_$2;"
}
BIG_COLUMNS="(id INT PRIMARY KEY, qty BIGINT, price DECIMAL(12,2), ratio DOUBLE, day DATE,
      stamp DATETIME, name VARCHAR(60), note TEXT, opt INT NULL) ENGINE=InnoDB"

make_mixed() {
  SRC=dalmoset_dbbench
  TABLES="big mid_orders mid_lines mid_notes docs small_codes small_conf users"
  MYDUMPER_SPLIT=()
  sql -e "CREATE DATABASE IF NOT EXISTS $SRC CHARACTER SET utf8mb4"
  if [ "$(count big)" = "$BIG" ] && [ "$(count docs)" = "$DOCS" ] && [ "$(count users)" = 1 ]; then return; fi
  echo "creating $SRC (big $BIG rows, three of $MID, docs $DOCS x 64 KiB)..." >&2
  parts=$(for i in $(seq 1 64); do printf 'RANDOM_BYTES(1024),'; done)
  sql "$SRC" -e "
    DROP TABLE IF EXISTS big, mid_orders, mid_lines, mid_notes, docs, small_codes, small_conf, users;
    CREATE TABLE big $BIG_COLUMNS;
    $(big_rows big "$BIG")
    CREATE TABLE mid_orders (id INT PRIMARY KEY, customer INT, total DECIMAL(12,2), placed DATETIME,
      state VARCHAR(20)) ENGINE=InnoDB;
    INSERT INTO mid_orders SELECT seq, seq % 5000, seq / 3, '2020-01-01' + INTERVAL seq MINUTE,
      ELT(1 + seq % 3, 'open', 'sent', 'paid') FROM seq_1_to_$MID;
    CREATE TABLE mid_lines (id INT PRIMARY KEY, order_id INT, product VARCHAR(40), qty INT, KEY (order_id)) ENGINE=InnoDB;
    INSERT INTO mid_lines SELECT seq, seq DIV 3, CONCAT('Product ', seq % 700), seq % 17 FROM seq_1_to_$MID;
    CREATE TABLE mid_notes (id INT PRIMARY KEY, body TEXT) ENGINE=InnoDB;
    INSERT INTO mid_notes SELECT seq, REPEAT(CONCAT('note ', seq, ' æøå; '), 8) FROM seq_1_to_$MID;
    CREATE TABLE docs (id INT PRIMARY KEY, name VARCHAR(100), data LONGBLOB) ENGINE=InnoDB;
    INSERT INTO docs SELECT seq, CONCAT('document_', seq, '.pdf'), CONCAT(${parts%,}) FROM seq_1_to_$DOCS;"
  small_tables
}

make_bigtable() {
  SRC=dalmoset_dbbench_one
  TABLES="huge small_codes small_conf users"
  MYDUMPER_SPLIT=(--rows "$CHUNK")
  sql -e "CREATE DATABASE IF NOT EXISTS $SRC CHARACTER SET utf8mb4"
  if [ "$(count huge)" = "$HUGE" ] && [ "$(count users)" = 1 ]; then return; fi
  echo "creating $SRC (huge $HUGE rows beside three small tables)..." >&2
  sql "$SRC" -e "
    DROP TABLE IF EXISTS huge, small_codes, small_conf, users;
    CREATE TABLE huge $BIG_COLUMNS;
    $(big_rows huge "$HUGE")"
  small_tables
}

checksums() {
  local db=$1 t out=""
  for t in $TABLES; do out+="$t=$(sql -e "CHECKSUM TABLE $db.$t" | awk '{print $2}') "; done
  echo "$out"
}

# Wall seconds and peak resident MB of a command: "seconds mb".
timed() {
  local t0 t1 out="$WORK/time.out"
  t0=$(date +%s.%N)
  /usr/bin/time -f '%M' -o "$out" "$@" >"$WORK/cmd.log" 2>&1 || { cat "$WORK/cmd.log" >&2; return 1; }
  t1=$(date +%s.%N)
  awk -v a="$t0" -v b="$t1" -v k="$(tail -1 "$out")" 'BEGIN{printf "%.3f %.1f\n", b - a, k / 1024}'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN{printf "%.3f", a / b}'; }
# Of a list of numbers: the median, "lowest-highest", the highest.
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {
  if (NR % 2) printf "%.3f", v[(NR + 1) / 2]; else printf "%.3f", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
spread() { printf '%s\n' "$@" | sort -g | awk 'NR == 1 {lo = $1} {hi = $1} END {printf "%s-%s", lo, hi}'; }
highest() { printf '%s\n' "$@" | sort -g | tail -1; }
# Against the source as it is now: our sign-in records itself in the users row, so the source
# changes with every run of ours (before its tables are read).
verify_copy() {
  local got want; got=$(checksums "$1"); want=$(checksums "$SRC")
  [ "$got" = "$want" ] || { echo "checksum mismatch in $1: $got (source: $want)" >&2; exit 1; }
}
fresh_db() { sql -e "DROP DATABASE IF EXISTS $1; CREATE DATABASE $1 CHARACTER SET utf8mb4"; }

# Our settings: one home for the backup of the source, one for the restore into the copy, both
# written by the program's own login; SQL_Threads goes into the login's [STANDARD] section.
login() {  # home database folder
  mkdir -p "$1"
  (cd "$1" && printf '%s\n' "$DALMOSET_DB_PASSWORD" | APPDATA="$1" "$APP" login \
     "${OURS_WHERE[@]}" --database "$2" --user "$DALMOSET_DB_USER" \
     --sql-folder "$3" --document-folder "$1/docs" --all-tables >/dev/null)
}
set_threads() {  # home N
  local ini; ini=$(ls "$1"/Pelkmar/etc/*_*.ini | head -1)
  sed -i '/^SQL_Threads=/d; /^SQLHistory=/d' "$ini"
  sed -i "/^\[STANDARD\]/a SQL_Threads=$2" "$ini"
  # The peers write plain files only: the compressed history is measured by
  # bench/generations_compare.sh against the same run without it.
  sed -i "/^\[STANDARD\]/a SQLHistory=0" "$ini"
}
ours() { (cd "$1" && APPDATA="$1" "$APP" "$2"); }

lines=()
run_shape() {  # shape
  "make_$1"
  # The stock tools once: they have one connection whatever N is.
  mkdir -p "$WORK/md"
  read -r md_dump _ < <(timed mariadb-dump "${CONN[@]}" --single-transaction --quick --routines --triggers \
                          --result-file="$WORK/md/dump.sql" "$SRC")
  fresh_db dbbench_mariadb
  read -r md_restore _ < <(timed sh -c "mariadb ${CONN[*]} dbbench_mariadb < '$WORK/md/dump.sql'")
  verify_copy dbbench_mariadb
  rm -f "$WORK/md/dump.sql"
  echo "$1: mariadb-dump ${md_dump}s, mariadb ${md_restore}s" >&2

  for n in $THREADS; do
    local dumps=() restores=() dump_rss=() restore_rss=() dump_md=() restore_md=() rep
    for rep in $(seq 1 "$REPEAT"); do
      out="$WORK/ours-$1-$n"; home_b="$WORK/home-b-$1-$n"; home_r="$WORK/home-r-$1-$n"
      rm -rf "$out" "$home_b" "$home_r"; mkdir -p "$out"
      login "$home_b" "$SRC" "$out"; set_threads "$home_b" "$n"
      read -r o_dump o_dump_rss < <(timed env APPDATA="$home_b" sh -c "cd '$home_b' && '$APP' auto")
      rm -rf "$WORK/myd-$n"
      read -r y_dump _ < <(timed mydumper "${PEER[@]}" -B "$SRC" -t "$n" -o "$WORK/myd-$n" --trx-consistency-only \
                             "${MYDUMPER_SPLIT[@]}")

      # Our restore signs in to the copy, which needs its users table for that.
      fresh_db dbbench_ours
      sql dbbench_ours <"$ROOT/tests/fixtures/company_users.sql"
      login "$home_r" dbbench_ours "$out"; set_threads "$home_r" "$n"
      read -r o_restore o_restore_rss < <(timed env APPDATA="$home_r" sh -c "cd '$home_r' && '$APP' restore")
      verify_copy dbbench_ours
      fresh_db dbbench_myloader
      read -r y_restore _ < <(timed myloader "${PEER[@]}" -d "$WORK/myd-$n" -B dbbench_myloader -t "$n" -o)
      verify_copy dbbench_myloader

      echo "$1 threads=$n run $rep: ours dump ${o_dump}s restore ${o_restore}s; mydumper ${y_dump}s myloader ${y_restore}s" >&2
      dumps+=("$(ratio "$o_dump" "$y_dump")"); restores+=("$(ratio "$o_restore" "$y_restore")")
      dump_rss+=("$o_dump_rss"); restore_rss+=("$o_restore_rss")
      dump_md+=("$(ratio "$o_dump" "$md_dump")"); restore_md+=("$(ratio "$o_restore" "$md_restore")")
      rm -rf "$WORK/myd-$n" "$out"
    done
    lines+=("db-dump: shape=$1 threads=$n ours/mydumper=$(median "${dumps[@]}") spread=$(spread "${dumps[@]}") ours/mariadb-dump=$(median "${dump_md[@]}") peak_rss_mb=$(highest "${dump_rss[@]}")")
    lines+=("db-restore: shape=$1 threads=$n ours/myloader=$(median "${restores[@]}") spread=$(spread "${restores[@]}") ours/mariadb=$(median "${restore_md[@]}") peak_rss_mb=$(highest "${restore_rss[@]}")")
  done
}
for shape in $SHAPES; do
  case "$shape" in
    mixed|bigtable) run_shape "$shape" ;;
    *) echo "unknown shape: $shape (mixed, bigtable)" >&2; exit 1 ;;
  esac
done
sql -e "DROP DATABASE IF EXISTS dbbench_ours; DROP DATABASE IF EXISTS dbbench_myloader; DROP DATABASE IF EXISTS dbbench_mariadb"
for l in "${lines[@]}"; do [[ $l == db-dump* ]] && echo "$l"; done
for l in "${lines[@]}"; do [[ $l == db-restore* ]] && echo "$l"; done
