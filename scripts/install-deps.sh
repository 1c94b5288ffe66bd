#!/usr/bin/env bash
# Installs whatever Debian/Ubuntu packages and npm modules the build and the tests need.
# Safe to run again: it only installs what is missing.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

packages=(
  build-essential cmake pkg-config git ca-certificates
  libasio-dev nlohmann-json3-dev libcurl4-openssl-dev libssl-dev openssl
  libbrotli-dev brotli
  libgtk-3-dev libwebkit2gtk-4.1-dev webkit2gtk-driver
  libgtest-dev googletest
  xvfb xauth x11-utils dbus-x11 dbus-daemon xdg-utils socat python3
  python3-serial ser2net lrzsz systemd
  python3-pymodbus python3-serial-asyncio python3-pytest
  libglib2.0-dev
  fonts-noto-cjk
  dpkg-dev file man-db lintian desktop-file-utils appstream librsvg2-bin
  nodejs npm
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# Node may come from elsewhere than Debian (a newer one already on PATH): keep it.
if command -v node >/dev/null && command -v npm >/dev/null; then
  filtered=()
  for p in "${missing[@]}"; do [[ $p == nodejs || $p == npm ]] || filtered+=("$p"); done
  missing=("${filtered[@]}")
fi

if ((${#missing[@]})); then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  echo "installing: ${missing[*]}" >&2
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
fi

# Node modules of the interface and of the end-to-end tests, from their lock files.
for dir in ui tests/e2e; do
  [ -f "$here/$dir/package-lock.json" ] || continue
  stamp="$here/$dir/node_modules/.installed-lock"
  if ! cmp -s "$here/$dir/package-lock.json" "$stamp" 2>/dev/null; then
    (cd "$here/$dir" && npm ci --no-audit --no-fund >&2)
    cp "$here/$dir/package-lock.json" "$stamp"
  fi
done
