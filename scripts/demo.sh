#!/usr/bin/env bash
# The main job, end to end on a fresh machine: install what is missing, build, start the
# throwaway MariaDB server, load the sample company database, run the unattended backup with no
# display, show what it wrote, then prove it with "dalmoset-backup verify": every file against the
# backup's manifest, a replay of the folder into a scratch database, every restored table's rows
# against the content digest the backup took, every document's file against its SHA-256.
# The last line is the verify verdict. Exit code 0 only when the backup ran clean and verify found
# everything equal.
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cd "$ROOT"
DB="${DALMOSET_DEMO_DATABASE:-dalmoset_company}"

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
MANIFEST=backup-manifest.json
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

step "manifest $SQL$MANIFEST"
head -c 1200 "$SQL$MANIFEST"; echo " ..."

step "proof: dalmoset-backup verify (same settings; replays every file into a scratch database)"
# The check compares each file with the manifest, replays the folder with the program's restore
# engine into ${DB}_verify (made and dropped by the check), reads every restored table back
# through the backup's content digest, and compares the documents' files.
set +e
VERIFY_OUT=$(cd "$WORK" && env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen "$PROGRAM" verify)
VERIFY_RC=$?
set -e
printf '%s\n' "$VERIFY_OUT" | grep -v '^{' | tr -d '\r'
echo "verify exit code: $VERIFY_RC"
VERDICT=$(printf '%s\n' "$VERIFY_OUT" | grep '^verify: ' | tail -1)

echo
echo "backup files and log kept in $WORK"
echo "${VERDICT:-verify: no verdict (exit code $VERIFY_RC)}"
[ "$RC" -eq 0 ] && [ "$VERIFY_RC" -eq 0 ]
