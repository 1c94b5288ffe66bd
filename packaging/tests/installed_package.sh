#!/usr/bin/env bash
# Builds the Debian package from a finished build folder, unpacks it into a
# throw-away root and checks it as a user would meet it: lintian finds no
# error, the files are where the desktop entry, the AppStream metadata and the
# man pages say, the dependencies were computed from the binaries, and the
# installed headless host creates and removes a pair, the installed
# movri-vsp-ctl runs a command with a pair of its own, and its bash completion loads.
# Usage: installed_package.sh <cpack> <build folder> <version>
set -euo pipefail
cpack=$1
build=$2
version=$3
work=$(mktemp -d)
host_pid=""
cleanup() {
  if [ -n "$host_pid" ]; then kill -KILL "$host_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

echo "== building the package"
"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack could not build the package"; }
deb="$work/out/movri-vsp_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || fail "no $(basename "$deb") in: $(ls "$work/out")"

echo "== control fields"
field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = movri-vsp ] || fail "package name: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "version: $(field Version), expected $version"
depends=$(field Depends)
for library in libc6 libstdc++6 libcurl4 libssl3 libgtk-3-0 libwebkit2gtk-4.1-0 libbrotli1; do
  [[ ", $depends" == *", $library "* ]] || fail "Depends lacks $library (not computed from the binaries?): $depends"
done

echo "== lintian"
lintian --fail-on error --tag-display-limit 0 "$deb" || fail "lintian reports errors"

echo "== files"
root="$work/root"
dpkg-deb -x "$deb" "$root"
share="$root/usr/share"
for program in movri-vsp movri-vsp-headless movri-vsp-ctl; do
  [ -x "$root/usr/bin/$program" ] || fail "/usr/bin/$program is missing or not executable"
  [ -f "$share/man/man1/$program.1.gz" ] || fail "no man page for $program"
  # The man page renders without a warning and names every file of the package it mentions.
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$share/man/man1/$program.1.gz" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$program.1: $warnings"
  # A hyphen in a man page's path is written \- (a plain one may print as a dash).
  for path in $(zcat "$share/man/man1/$program.1.gz" | sed 's/\\-/-/g' | grep -o '/usr/[A-Za-z0-9_./-]*' | sort -u); do
    [ -e "$root$path" ] || fail "$program.1 names $path, which the package does not install"
  done
  [ "$("$root/usr/bin/$program" --version)" = "$version" ] || fail "$program --version does not say $version"
done

unit="$root/usr/lib/systemd/user/movri-vsp.service"
[ -f "$unit" ] || fail "no per-user unit in /usr/lib/systemd/user"
unit_program=$(sed -n 's/^ExecStart=\([^ ]*\).*/\1/p' "$unit")
[ -x "$root$unit_program" ] || fail "the unit starts $unit_program, which the package does not install"

desktop="$share/applications/com.movri.vsp.desktop"
[ -f "$desktop" ] || fail "no desktop entry"
desktop-file-validate "$desktop" || fail "the desktop entry does not validate"
entry() { sed -n "s/^$1=//p" "$desktop"; }
exec_program=$(entry Exec | cut -d' ' -f1)
[ -x "$root/usr/bin/$exec_program" ] || fail "Exec=$exec_program is not in /usr/bin"
icon=$(entry Icon)
[ -f "$share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "no scalable icon $icon.svg"
rsvg-convert --width=16 --height=16 "$share/icons/hicolor/scalable/apps/$icon.svg" >/dev/null || fail "$icon.svg does not render"
for size in 128 256; do
  png="$share/icons/hicolor/${size}x${size}/apps/$icon.png"
  [ -f "$png" ] || fail "no ${size}px icon $icon.png"
  file "$png" | grep -q "PNG image data, $size x $size," || fail "$png is not a ${size}x${size} PNG: $(file -b "$png")"
done

metainfo="$share/metainfo/com.movri.vsp.metainfo.xml"
[ -f "$metainfo" ] || fail "no AppStream metadata"
appstreamcli validate --no-net "$metainfo" || fail "the AppStream metadata does not validate"
launchable=$(sed -n 's:.*<launchable type="desktop-id">\(.*\)</launchable>.*:\1:p' "$metainfo")
[ -f "$share/applications/$launchable" ] || fail "the metadata launches $launchable, which is not installed"
grep -q "<release version=\"$version\"" "$metainfo" || fail "the metadata does not name release $version"
for doc in copyright changelog.gz; do
  [ -f "$share/doc/movri-vsp/$doc" ] || fail "no /usr/share/doc/movri-vsp/$doc"
done

echo "== movri-vsp-ctl's bash completion"
completion="$share/bash-completion/completions/movri-vsp-ctl"
[ -f "$completion" ] || fail "no bash completion for movri-vsp-ctl"
words=$(bash -c 'source "$1"; COMP_WORDS=(movri-vsp-ctl pa); COMP_CWORD=1; _movri_vsp_ctl; echo "${COMPREPLY[*]}"' _ "$completion") ||
  fail "the completion does not load"
[ "$words" = pace ] || fail "completing 'movri-vsp-ctl pa' gave '$words'"

echo "== the pytest fixtures"
plugins="$root/usr/lib/python3/dist-packages"
[ -f "$plugins/movri_vsp_pytest.py" ] || fail "no pytest plugin"
found=$(PYTHONPATH="$plugins" python3 -c 'import importlib.metadata as m; print(" ".join(e.value for e in m.entry_points(group="pytest11")))') ||
  fail "the plugin's metadata cannot be read"
[[ " $found " == *" movri_vsp_pytest "* ]] || fail "pytest would not find the plugin (entry points: $found)"

echo "== the installed movri-vsp-ctl runs a command with a pair of its own"
ctl_home="$work/ctl-home"
mkdir "$ctl_home"
ctl_status=0
HOME="$ctl_home" "$root/usr/bin/movri-vsp-ctl" run pkg -- sh -c '[ -c "$MOVRI_VSP_PKG_A" ] && [ -c "$MOVRI_VSP_PKG_B" ] && exit 5' \
  >/dev/null || ctl_status=$?
[ "$ctl_status" -eq 5 ] || fail "movri-vsp-ctl run: the command did not see both links (status $ctl_status)"
[ ! -L "$ctl_home/.movri/vsp/pkg-a" ] || fail "movri-vsp-ctl run left its links behind"

echo "== the installed headless host creates and removes a pair"
home="$work/home"
mkdir "$home"
coproc HOST { HOME="$home" exec "$root/usr/bin/movri-vsp-headless"; }
host_pid=$HOST_PID
to_host=${HOST[1]}
from_host=${HOST[0]}
# The next answer to the request with this id, skipping the events.
answer() {
  local line
  while IFS= read -r -t 10 line <&"$from_host"; do
    [[ $line == "{\"id\":$1,"* ]] && { printf '%s\n' "$line"; return 0; }
  done
  fail "no answer to request $1"
}
echo '{"id":1,"cmd":"vsp_create_pair","args":{"command":{"provider":"pty","name":"pkg"}}}' >&"$to_host"
created=$(answer 1)
links="$home/.movri/vsp"
expected="{\"id\":1,\"ok\":{\"id\":\"pty-pkg\",\"provider\":\"pty\",\"port_a\":\"$links/pkg-a\",\"port_b\":\"$links/pkg-b\",\"active\":true,\"bytes_a_to_b\":0,\"bytes_b_to_a\":0,\"note\":null}}"
[ "$created" = "$expected" ] || fail "vsp_create_pair answered $created"
for side in a b; do
  [[ $(readlink "$links/pkg-$side") == /dev/pts/* ]] || fail "$links/pkg-$side is not a link to a pseudo-terminal"
done
echo '{"id":2,"cmd":"vsp_remove_pair","args":{"id":"pty-pkg"}}' >&"$to_host"
removed=$(answer 2)
[ "$removed" = '{"id":2,"ok":null}' ] || fail "vsp_remove_pair answered $removed"
[ ! -e "$links/pkg-a" ] && [ ! -L "$links/pkg-a" ] && [ ! -L "$links/pkg-b" ] || fail "the links are still there"
exec {to_host}>&-
status=0
wait "$host_pid" || status=$?
host_pid=""
[ "$status" -eq 0 ] || fail "the host exited with status $status at end of input"
echo "ok: $(basename "$deb")"
