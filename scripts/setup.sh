#!/usr/bin/env bash
# Installs the Debian packages that the named groups need; installs nothing
# when everything is there already.  Groups: build, test, wayland, windows, fuzz,
# bench, package (the Debian package, its lint, the man page and shell
# completions), vnc.
#   scripts/setup.sh build test
set -euo pipefail

# Everything a configure and build of the project needs, orbitarium-observe's
# libvncclient, libgcrypt and MIT-SHM included.
build_packages=(cmake g++ make pkg-config libgl-dev libglu1-mesa-dev libx11-dev libegl-dev
                libgtest-dev libgl1-mesa-dri libegl-mesa0 libglx-mesa0
                libvncserver-dev libgcrypt20-dev libxext-dev)
# The Wayland driver's libraries and protocol files are part of every build.
# libdecor draws the client-side frame through its cairo plugin.
wayland_build_packages=(libwayland-dev wayland-protocols libxkbcommon-dev libdecor-0-dev
                        libdecor-0-plugin-1-cairo libegl-dev)
build_packages+=("${wayland_build_packages[@]}")
# mesa-vulkan-drivers: lavapipe, under zink, for a driver whose timer queries
# time the drawing.
test_packages=(python3 xvfb xdotool imagemagick x11-utils openbox python3-jsonschema python3-matplotlib
               python3-numpy mesa-vulkan-drivers)
# Headless compositors for the Wayland tests (cage answers client-side decorations;
# it will not start without Xwayland), keys typed with wtype, screenshots with grim.
# mutter (its headless virtual monitor, scaled through gsettings and D-Bus), KWin
# (--virtual, fractional scales) and phoc each answer a client in their own way;
# mutter and KWin want a session bus (dbus-run-session).
wayland_packages=("${wayland_build_packages[@]}" sway weston cage xwayland wtype grim
                  mutter kwin-wayland phoc dbus dbus-daemon libglib2.0-bin
                  gsettings-desktop-schemas)
# Wine loads its X11 extensions and fonts at run time; apt only recommends them.
windows_packages=(g++-mingw-w64-x86-64 wine wine64 fonts-wine libxrandr2 libxi6 libxcursor1
                  libxinerama1 libxcomposite1 libxrender1 libxfixes3 libxxf86vm1)
fuzz_packages=(clang libclang-rt-14-dev)
bench_packages=(valgrind)
package_packages=(dpkg-dev lintian groff-base mandoc bash-completion zsh)
# The private Xvnc of orbitarium-observe's tests and of scripts/remote-bench.sh;
# vncpasswd writes the password files; valgrind checks that the observer reads
# no framebuffer byte a server never sent; vde2's wirefilter is the delay line
# that the README puts between an observer and its server.
vnc_packages=(tigervnc-standalone-server tigervnc-tools python3-jsonschema valgrind vde2)

wanted=()
for group in "${@:-build}"; do
    case "$group" in
        build) wanted+=("${build_packages[@]}") ;;
        test) wanted+=("${test_packages[@]}") ;;
        wayland) wanted+=("${wayland_packages[@]}") ;;
        windows) wanted+=("${windows_packages[@]}") ;;
        fuzz) wanted+=("${fuzz_packages[@]}") ;;
        bench) wanted+=("${bench_packages[@]}") ;;
        package) wanted+=("${package_packages[@]}") ;;
        vnc) wanted+=("${vnc_packages[@]}") ;;
        *) echo "setup.sh: unknown group '$group' (build, test, wayland, windows, fuzz, bench, package, vnc)" >&2; exit 2 ;;
    esac
done

missing=()
for package in "${wanted[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$package")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
fi
echo "Installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get -o DPkg::Lock::Timeout=900 update -qq
"${sudo[@]}" apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}" >&2
