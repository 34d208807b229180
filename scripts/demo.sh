#!/usr/bin/env bash
# The main job, end to end on a fresh machine: install what is missing, build, start the
# throwaway MariaDB server, load the sample company database, run the unattended backup with no
# display, show what it wrote, then prove it: the program's own unattended restore replays every
# file into a scratch database, and each table's checksum and each document's bytes are compared
# with the originals.
# The last line is the verdict. Exit code 0 only when the backup ran clean and everything matched.
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cd "$ROOT"
DB="${DALMOSET_DEMO_DATABASE:-dalmoset_company}"
SCRATCH="${DB}_restored"

step() { printf '\n== %s\n' "$*"; }

step "packages"
scripts/setup.sh

step "build"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# DALMOSET_BACKUP_PROGRAM runs another build of the program instead (it is then not built here).
if [ -n "${DALMOSET_BACKUP_PROGRAM:-}" ]; then
  cmake --build build -j"$(nproc)" --target dalmoset-demo-settings
  PROGRAM="$DALMOSET_BACKUP_PROGRAM"
else
  cmake --build build -j"$(nproc)" --target dalmoset-backup dalmoset-demo-settings
  PROGRAM="$ROOT/build/src/app/dalmoset-backup"
fi

step "sandbox server"
scripts/sandbox.sh start >/dev/null
eval "$(scripts/sandbox.sh env)"
export MYSQL_PWD="$DALMOSET_DB_PASSWORD"
MARIADB=$(command -v mariadb || command -v mysql)
client() {
  "$MARIADB" --no-defaults -h"$DALMOSET_DB_HOST" -P"$DALMOSET_DB_PORT" -u"$DALMOSET_DB_USER" \
    --default-character-set=utf8mb4 "$@"
}

step "sample company database $DB"
scripts/load_company.sh "$DB"

# Everything the run reads and writes lives in one temporary folder: the settings (APPDATA), the
# backup folders and the program log. The user's own settings are never touched.
WORK="$(mktemp -d /tmp/dalmoset-demo.XXXXXX)"
export APPDATA="$WORK/appdata"
OUT="$WORK/backup"
SQL="$OUT/sql/"
DOCS="$OUT/documents/"
START="$OUT/"
mkdir -p "$APPDATA" "$SQL" "$DOCS" "$START$DB"

step "settings for an unattended sign-in (in $APPDATA)"
(cd "$WORK" && "$ROOT/build/tests/backup/dalmoset-demo-settings" \
  "$DALMOSET_DB_HOST:$DALMOSET_DB_PORT" "$DB" "$DALMOSET_DB_USER" "$SQL" "$DOCS" "$START")

step "dalmoset-backup auto (no display)"
set +e
(cd "$WORK" && env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen "$PROGRAM" auto)
RC=$?
set -e
echo "exit code: $RC"

step "per-table files in $SQL"
ls -l "$SQL"
step "document files in $DOCS"
ls -l "$DOCS"
step "run log"
LOGFILE=$(ls "$START$DB"/*_Dalmoset-log.txt 2>/dev/null | head -1 || true)
if [ -n "$LOGFILE" ]; then echo "$LOGFILE"; tr -d '\r' <"$LOGFILE"; else echo "(no run log file)"; fi

step "proof: dalmoset-backup restore replays every file into $SCRATCH"
# The restore signs in the same way, so the scratch database starts with the users table of the
# sample (its administrator); the replay of users.sql then replaces it with the backed-up one.
client -e "DROP DATABASE IF EXISTS \`$SCRATCH\`; CREATE DATABASE \`$SCRATCH\` CHARACTER SET utf8mb4"
client "$SCRATCH" <"$ROOT/tests/fixtures/company_users.sql"
client "$SCRATCH" -e "UPDATE users SET checked=11"
mapfile -t TABLES < <(client -N -B "$DB" -e \
  "SELECT table_name FROM information_schema.tables WHERE table_schema=DATABASE() AND table_type='BASE TABLE' ORDER BY table_name")
mapfile -t VIEWS < <(client -N -B "$DB" -e \
  "SELECT table_name FROM information_schema.tables WHERE table_schema=DATABASE() AND table_type='VIEW' ORDER BY table_name")
export APPDATA="$WORK/appdata-restore"
mkdir -p "$APPDATA" "$START$SCRATCH"
(cd "$WORK" && "$ROOT/build/tests/backup/dalmoset-demo-settings" \
  "$DALMOSET_DB_HOST:$DALMOSET_DB_PORT" "$SCRATCH" "$DALMOSET_DB_USER" "$SQL" "$DOCS" "$START" >/dev/null)
set +e
(cd "$WORK" && env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen "$PROGRAM" restore)
RESTORE_RC=$?
set -e
echo "restore exit code: $RESTORE_RC"

equal_tables=0
for t in "${TABLES[@]}"; do
  a=$(client -N -B "$DB" -e "CHECKSUM TABLE \`$t\`" | cut -f2)
  b=$(client -N -B "$SCRATCH" -e "CHECKSUM TABLE \`$t\`" 2>/dev/null | cut -f2 || true)
  if [ -n "$a" ] && [ "$a" = "$b" ]; then
    equal_tables=$((equal_tables + 1)); printf '  %-20s checksum %s equal\n' "$t" "$a"
  else
    printf '  %-20s checksum %s vs %s DIFFERENT\n' "$t" "$a" "${b:-(none)}"
  fi
done
for v in "${VIEWS[@]}"; do
  a=$(client -N -B "$DB" -e "SELECT COUNT(*), SUM(CRC32(CONCAT_WS('|', $(client -N -B "$DB" -e \
      "SELECT GROUP_CONCAT(CONCAT('\`', column_name, '\`')) FROM information_schema.columns WHERE table_schema=DATABASE() AND table_name='$v'")))) FROM \`$v\`")
  b=$(client -N -B "$SCRATCH" -e "SELECT COUNT(*), SUM(CRC32(CONCAT_WS('|', $(client -N -B "$DB" -e \
      "SELECT GROUP_CONCAT(CONCAT('\`', column_name, '\`')) FROM information_schema.columns WHERE table_schema=DATABASE() AND table_name='$v'")))) FROM \`$v\`" 2>/dev/null || true)
  if [ "$a" = "$b" ]; then echo "  view $v: same rows ($a)"; else echo "  view $v: DIFFERENT ($a vs ${b:-none})"; fi
done

step "proof: documents against the database's bytes"
total_docs=0
equal_docs=0
while IFS=$'\t' read -r id name; do
  total_docs=$((total_docs + 1))
  if [ "$id" -lt 5000 ]; then table=document_blob; else table="document_blob_$((id / 5000))"; fi
  clean=$(printf '%s' "$name" | tr -d "'*/:<>?\\\\|")
  file="$DOCS${id}_$clean"
  want=$(client -N -B "$DB" -e "SELECT HEX(document_data) FROM $table WHERE id=$id")
  if [ -f "$file" ] && [ "$(od -An -v -tx1 "$file" | tr -d ' \n' | tr 'a-f' 'A-F')" = "$want" ]; then
    equal_docs=$((equal_docs + 1)); printf '  %-32s %7d bytes equal\n' "${id}_$clean" "$(stat -c %s "$file")"
  else
    printf '  %-32s DIFFERENT or missing\n' "${id}_$clean"
  fi
done < <(client -N -B "$DB" -e "SELECT id, document_name FROM document WHERE dataincluded=1 ORDER BY id")

client -e "DROP DATABASE IF EXISTS \`$SCRATCH\`"
echo
echo "backup files and log kept in $WORK"
echo "verdict: $equal_tables of ${#TABLES[@]} tables restored with equal checksums, $equal_docs of $total_docs documents equal"
[ "$RC" -eq 0 ] && [ "$RESTORE_RC" -eq 0 ] && [ "$equal_tables" -eq "${#TABLES[@]}" ] && [ "$equal_docs" -eq "$total_docs" ]
