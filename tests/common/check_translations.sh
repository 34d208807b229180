#!/usr/bin/env bash
# Every Norwegian text of the translation is still asked for by the code: a text changed in the
# code without its translation would otherwise show in English, and no other test would notice.
# Usage: check_translations.sh LUPDATE TS_FILE SOURCE_DIR
set -euo pipefail
lupdate=$1 ts=$2 sources=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$ts" "$work/check.ts"
find "$sources" -name '*.cpp' -o -name '*.h' >"$work/files"
"$lupdate" -tr-function-alias translate+=Tr -locations none "@$work/files" -ts "$work/check.ts" >/dev/null
if grep -q 'type="vanished"\|type="obsolete"' "$work/check.ts"; then
  echo "translations the code no longer asks for (change the .ts file with the text):"
  grep -B2 'type="vanished"\|type="obsolete"' "$work/check.ts" | grep '<source>'
  exit 1
fi
echo "every translation is in use"
