#!/usr/bin/env bash
# Loads the sample company database into the sandbox server (scripts/sandbox.sh start first):
# the users table with its administrator, business tables with a few thousand rows, a view, and
# the document list with real PDF and PNG documents in document_blob and document_blob_1.
#   scripts/load_company.sh [DATABASE]     (default: dalmoset_company; replaced when it exists)
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
DB="${1:-dalmoset_company}"
FIX="$ROOT/tests/fixtures"
if ! [[ "$DB" =~ ^[A-Za-z0-9_]+$ ]]; then
  echo "load_company: database names are letters, digits and _ only" >&2; exit 2
fi

eval "$("$ROOT/scripts/sandbox.sh" env)"
MARIADB=$(command -v mariadb || command -v mysql)
# The password goes through the environment, not the command line.
export MYSQL_PWD="$DALMOSET_DB_PASSWORD"
client() {
  "$MARIADB" --no-defaults -h"$DALMOSET_DB_HOST" -P"$DALMOSET_DB_PORT" -u"$DALMOSET_DB_USER" \
    --default-character-set=utf8mb4 "$@"
}

client -e "DROP DATABASE IF EXISTS \`$DB\`; CREATE DATABASE \`$DB\` CHARACTER SET utf8mb4"
client "$DB" <"$FIX/company_users.sql"
# The demo's administrator keeps no attendance (checked=11): the end-of-run attendance update
# then leaves the users row as the backup saw it, whatever the time of day.
client "$DB" -e "UPDATE users SET checked=11"
client "$DB" <"$FIX/company/company.sql"

# id, byte table, file
while read -r id table file; do
  path="$FIX/company/documents/$file"
  hex=$(od -An -v -tx1 "$path" | tr -d ' \n')
  size=$(stat -c %s "$path")
  client "$DB" -e "INSERT INTO $table (id, document_data) VALUES ($id, 0x$hex);
                   UPDATE document SET document_size=$size WHERE id=$id;"
done <<'DOCS'
1 document_blob offer_2024.pdf
2 document_blob site_plan.png
4999 document_blob logo.png
5000 document_blob_1 invoice_5000.pdf
7321 document_blob_1 photo.png
DOCS

echo "load_company: database $DB loaded on $DALMOSET_DB_HOST:$DALMOSET_DB_PORT"
