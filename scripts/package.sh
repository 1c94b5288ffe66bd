#!/usr/bin/env bash
# Builds the Debian package from a fresh clone: installs whatever is missing,
# then builds only what the package holds (the three programs, their man
# pages, the icons and metadata; no test) with Debian's hardening flags, in
# its own build folder (build-package, or the one given as MOVRI_PACKAGE_BUILD).
# Further arguments go to cmake's configuration.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh

# Debian's flags, bindnow included: fortified functions, relro, immediate binding.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cppflags=$(dpkg-buildflags --get CPPFLAGS)
build=${MOVRI_PACKAGE_BUILD:-build-package}
# The package's targets are built here; cpack must not build the rest first.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMOVRI_BUILD_WINDOW=ON \
  -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON \
  -DCMAKE_C_FLAGS="$cppflags $(dpkg-buildflags --get CFLAGS)" \
  -DCMAKE_CXX_FLAGS="$cppflags $(dpkg-buildflags --get CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" \
  "$@"
cmake --build "$build" -j"$(nproc)" --target movri-vsp movri-vsp-headless movri-vsp-ctl package_files
(cd "$build" && cpack -G DEB >&2)
deb="$build/movri-vsp_$(sed -n 's/.*version = "\([0-9.]*\)".*/\1/p' app/config.h)_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || { echo "package.sh: cpack made no $deb" >&2; exit 1; }
echo "$deb"
