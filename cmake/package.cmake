# The Debian package (cpack -G DEB, or scripts/package.sh):
# orbitarium_<version>_amd64.deb with the files of cmake/install.cmake, its
# shared-library dependencies found by dpkg-shlibdeps, and what Debian's
# policy asks of a binary package (copyright, compressed changelog and man
# page, stripped binary).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orbitarium)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Orbitarium authors")
set(CPACK_PACKAGE_CONTACT "Orbitarium maintainers <maintainers@users.noreply.c-seed-e9b3c9ad.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "OpenGL benchmark drawing a lit, animated field of spheres")
set(CPACK_PACKAGE_DESCRIPTION
    "Orbitarium measures how fast the local OpenGL implementation draws a lit,\n"
    "animated scene of 61 spheres, and prints frames/sec and Mpixels/sec every\n"
    "report period. It runs in an X11 window, or off-screen through EGL on\n"
    "machines without a display, and suits remote-display servers (VNC, Xvfb,\n"
    "X forwarding) as well as local GPUs.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Software OpenGL where there is no GPU driver.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libgl1-mesa-dri")
# The plot and compare scripts are Python 3; plotting needs matplotlib.
if(EXISTS ${PROJECT_SOURCE_DIR}/scripts/orbitarium-compare OR
   EXISTS ${PROJECT_SOURCE_DIR}/scripts/orbitarium-plot OR
   EXISTS ${PROJECT_SOURCE_DIR}/scripts/orbitarium-sweep)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "python3")
endif()
if(EXISTS ${PROJECT_SOURCE_DIR}/scripts/orbitarium-plot)
  string(APPEND CPACK_DEBIAN_PACKAGE_RECOMMENDS ", python3-matplotlib")
endif()
# orbitarium-sweep fits with numpy (and draws with matplotlib).
if(EXISTS ${PROJECT_SOURCE_DIR}/scripts/orbitarium-sweep)
  string(APPEND CPACK_DEBIAN_PACKAGE_RECOMMENDS ", python3-numpy")
endif()
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

# What Debian wants beyond the install rules (copyright, compressed
# changelog and man page, zsh's vendor directory) is done to the staging
# tree by cmake/deb_staging.cmake; it reads these.
set(CPACK_ORBITARIUM_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_ORBITARIUM_ZSH_COMPLETION_DIR ${ORBITARIUM_ZSH_COMPLETION_DIR})
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/deb_staging.cmake)
include(CPack)
