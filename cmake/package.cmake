# The Debian packages (cpack -G DEB, or scripts/package.sh), one for each
# component of cmake/install.cmake:
#   orbitarium_<version>_<arch>.deb          the benchmark, plot, compare, sweep and A/B
#   orbitarium-observe_<version>_<arch>.deb  the observer (libvncclient)
# Their shared-library dependencies are found by dpkg-shlibdeps; what
# Debian's policy asks of a binary package beyond that (copyright,
# compressed changelog, man pages and documents, stripped binaries) is done
# by cmake/deb_staging.cmake.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orbitarium)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Orbitarium authors")
set(CPACK_PACKAGE_CONTACT "Orbitarium maintainers <maintainers@users.noreply.c-seed-e9b3c9ad.example>")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Both packages come from one source, whose changelog they carry.
set(CPACK_DEBIAN_PACKAGE_SOURCE orbitarium)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL orbitarium)
if(TARGET orbitarium-observe)
  list(APPEND CPACK_COMPONENTS_ALL observe)
endif()

# The benchmark.
set(CPACK_DEBIAN_ORBITARIUM_PACKAGE_NAME orbitarium)
set(CPACK_DEBIAN_ORBITARIUM_FILE_NAME DEB-DEFAULT)
set(CPACK_COMPONENT_ORBITARIUM_DESCRIPTION
    "OpenGL benchmark drawing a lit, animated field of spheres\n"
    "Orbitarium measures how fast the local OpenGL implementation draws a lit,\n"
    "animated scene of 61 spheres, and prints frames/sec and Mpixels/sec every\n"
    "report period. It runs in an X11 or Wayland window, or off-screen through\n"
    "EGL on machines without a display, and suits remote-display servers (VNC,\n"
    "Xvfb, X forwarding) as well as local GPUs. orbitarium-plot and\n"
    "orbitarium-compare draw and compare the results files it writes,\n"
    "orbitarium-ab runs command lines in interleaved rounds and compares them,\n"
    "and orbitarium-sweep fits its costs over window sizes and polygon counts.")
string(REPLACE ";" "" CPACK_COMPONENT_ORBITARIUM_DESCRIPTION
       "${CPACK_COMPONENT_ORBITARIUM_DESCRIPTION}")
# Software OpenGL where there is no GPU driver.
set(CPACK_DEBIAN_ORBITARIUM_PACKAGE_RECOMMENDS "libgl1-mesa-dri")
# The plot and compare scripts are Python 3; plotting needs matplotlib.
if(EXISTS ${PROJECT_SOURCE_DIR}/scripts/orbitarium-compare OR
   EXISTS ${PROJECT_SOURCE_DIR}/scripts/orbitarium-plot OR
   EXISTS ${PROJECT_SOURCE_DIR}/scripts/orbitarium-sweep)
  set(CPACK_DEBIAN_ORBITARIUM_PACKAGE_DEPENDS "python3")
endif()
if(EXISTS ${PROJECT_SOURCE_DIR}/scripts/orbitarium-plot)
  string(APPEND CPACK_DEBIAN_ORBITARIUM_PACKAGE_RECOMMENDS ", python3-matplotlib")
endif()
if(TARGET orbitarium-observe)
  set(CPACK_DEBIAN_ORBITARIUM_PACKAGE_SUGGESTS "orbitarium-observe")
endif()
# orbitarium-sweep fits with numpy (and draws with matplotlib).
if(EXISTS ${PROJECT_SOURCE_DIR}/scripts/orbitarium-sweep)
  string(APPEND CPACK_DEBIAN_ORBITARIUM_PACKAGE_RECOMMENDS ", python3-numpy")
endif()

# The observer: what a viewer of a remote display receives.
set(CPACK_DEBIAN_OBSERVE_PACKAGE_NAME orbitarium-observe)
set(CPACK_DEBIAN_OBSERVE_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_OBSERVE_PACKAGE_SECTION graphics)
set(CPACK_COMPONENT_OBSERVE_DESCRIPTION
    "frames delivered to a viewer of Orbitarium on a remote display\n"
    "orbitarium-observe watches a display as a VNC viewer does (or polls an X11\n"
    "window) and reads the frame number that orbitarium --frame-marker draws\n"
    "into every frame, so it reports how many of the drawn frames reach the\n"
    "viewer, how many are skipped and how long each update takes.\n"
    "orbitarium-remote-bench measures both on a private Xvnc.")
string(REPLACE ";" "" CPACK_COMPONENT_OBSERVE_DESCRIPTION "${CPACK_COMPONENT_OBSERVE_DESCRIPTION}")
# orbitarium-remote-bench runs both programs on a private Xvnc.
set(CPACK_DEBIAN_OBSERVE_PACKAGE_RECOMMENDS
    "orbitarium, tigervnc-standalone-server, tigervnc-tools, python3")

# Read by cmake/deb_staging.cmake, which CPack runs on the staging trees.
set(CPACK_ORBITARIUM_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_ORBITARIUM_ZSH_COMPLETION_DIR ${ORBITARIUM_ZSH_COMPLETION_DIR})
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/deb_staging.cmake)
include(CPack)
