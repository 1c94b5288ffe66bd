#!/usr/bin/env bash
# Fails when a file includes a folder its library may not depend on:
#   base/          nothing of ours outside base/
#   update/        base/ and update/ only
#   core/          never app/ or update/
#   core/lines/    base/, core/lines/ and core/change_listener.h: pure line state
#   core/supervision/  base/, core/lines/ and core/supervision/: it knows pairs by their line access only
#   app/commands/  base/ and app/commands/ only (the subsystems sit on it)
# Tests and test support follow the folder they sit in.
set -euo pipefail
cd "$(dirname "$0")/.."

status=0
check() {
  local folder=$1 allowed=$2
  local found
  found=$(grep -rnE '^\s*#\s*include\s+"' "$folder" --include='*.h' --include='*.cpp' |
          grep -vE "#\s*include\s+\"($allowed)" || true)
  if [ -n "$found" ]; then
    echo "$folder includes what it may not (allowed: $allowed):" >&2
    echo "$found" >&2
    status=1
  fi
}

check base 'base/'
check update 'base/|update/|tests/support/'
check core 'base/|core/|tests/support/'
check core/lines 'base/|core/lines/|core/change_listener.h|tests/support/'
check core/supervision 'base/|core/lines/|core/supervision/|tests/support/'
check app/commands 'base/|app/commands/'

if [ $status -eq 0 ]; then echo "layout: every include respects the folders' dependencies"; fi
exit $status
