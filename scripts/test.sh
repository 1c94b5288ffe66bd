#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test:
# the interface's unit tests, the native suites (also under AddressSanitizer
# and UndefinedBehaviorSanitizer) and the end-to-end tests in the real window.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh

jobs=$(nproc)

echo "== folder dependencies"
./scripts/check-layout.sh

if [ -f ui/package.json ]; then
  echo "== interface unit tests"
  (cd ui && npm test)
fi

echo "== native build and tests"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$jobs"
(cd build && ctest --output-on-failure -j"$jobs" --timeout 600)

echo "== native tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DMOVRI_SANITIZE=address,undefined -DMOVRI_BUILD_WINDOW=OFF
cmake --build build-asan -j"$jobs"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j"$jobs" --timeout 600 -LE window)
