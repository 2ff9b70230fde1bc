#!/usr/bin/env bash
# Builds the Debian packages orbitarium_<version>_<arch>.deb and
# orbitarium-observe_<version>_<arch>.deb in build-package/ (or $BUILD_DIR)
# with Debian's hardening build flags, and prints their paths, one a line.
# Extra arguments go to cmake; BUILD_JOBS=N compiles N files at a time
# (default: one per core).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="${BUILD_DIR:-$root/build-package}"
"$root/scripts/setup.sh" build package
werror=OFF
if [ "${CI:-}" = "true" ]; then
    werror=ON
fi
# The flags a Debian package build uses (as debhelper would), all hardening on.
cd "$root"
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
# Installed under /usr: the paths the programs and man pages name are the package's.
cmake -S "$root" -B "$build_dir" -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr \
    -DCMAKE_C_FLAGS="$CFLAGS $CPPFLAGS" -DCMAKE_CXX_FLAGS="$CXXFLAGS $CPPFLAGS" \
    -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS" \
    -DORBITARIUM_TESTS=OFF -DORBITARIUM_BENCH=OFF -DORBITARIUM_WERROR="$werror" "$@" >/dev/null
cmake --build "$build_dir" --parallel "${BUILD_JOBS:-$(nproc)}" >&2
rm -f "$build_dir"/*.deb
(cd "$build_dir" && cpack -G DEB >&2)
version="$("$build_dir/orbitarium" --version)"
version="${version#orbitarium }"
for package in orbitarium orbitarium-observe; do
    deb="$build_dir/${package}_${version}_$(dpkg --print-architecture).deb"
    if [ -e "$deb" ]; then
        echo "$deb"
    fi
done
