#!/usr/bin/env bash
# The per-user unit as systemd reads it: systemd-analyze verify finds nothing
# to say about it, and it starts the headless host as the service.
# Usage: service_unit.sh <systemd-analyze> <movri-vsp.service> <movri-vsp-headless>
set -euo pipefail
analyze=$1
unit=$2
program=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

grep -qx 'ExecStart=/usr/bin/movri-vsp-headless --serve' "$unit" || fail "the unit does not start movri-vsp-headless --serve"
# The verifier wants the program where the unit names it: the built one stands in for the installed one.
sed "s|^ExecStart=/usr/bin/movri-vsp-headless|ExecStart=$program|" "$unit" >"$work/movri-vsp.service"
mkdir -m 0700 "$work/run"
said=$(XDG_RUNTIME_DIR="$work/run" "$analyze" --user --man=no verify "$work/movri-vsp.service" 2>&1) ||
  fail "systemd-analyze verify: $said"
[ -z "$said" ] || fail "systemd-analyze verify: $said"
echo "ok: $(basename "$unit")"
