# What `cmake --install` puts under the prefix: the program(s), the man
# pages, bash and zsh completions and the documents for users. Nothing that
# only tests or benchmarks use.
#
# Two components, which the Debian package makes two packages of:
# `orbitarium` (the benchmark, the plot, compare and sweep scripts) and
# `observe` (orbitarium-observe, the only part that needs libvncclient).
include(GNUInstallDirs)

set(ORBITARIUM_OBSERVE_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/orbitarium-observe)
# The doc folders as the man pages name them (a hyphen is "\-" to roff).
string(REPLACE "-" "\\-" MAN_DOC_DIR "${CMAKE_INSTALL_FULL_DOCDIR}")
string(REPLACE "-" "\\-" MAN_OBSERVE_DOC_DIR
       "${CMAKE_INSTALL_FULL_DATADIR}/doc/orbitarium-observe")

# The component of each program, man page and completion: by its name.
function(orbitarium_component name out)
  if(name STREQUAL "orbitarium-observe")
    set(${out} observe PARENT_SCOPE)
  else()
    set(${out} orbitarium PARENT_SCOPE)
  endif()
endfunction()

foreach(program orbitarium orbitarium-observe)
  if(TARGET ${program})
    orbitarium_component(${program} component)
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${component})
  endif()
endforeach()
# The plot, compare, sweep and A/B scripts, once they are part of the tree,
# and the modules they share (private ones: they look for them beside
# themselves, then in share/orbitarium).
foreach(script orbitarium-plot orbitarium-compare orbitarium-sweep orbitarium-ab)
  if(EXISTS ${PROJECT_SOURCE_DIR}/scripts/${script})
    install(PROGRAMS ${PROJECT_SOURCE_DIR}/scripts/${script} DESTINATION ${CMAKE_INSTALL_BINDIR}
            COMPONENT orbitarium)
  endif()
endforeach()
# The remote-display measurement, under a command's name, with the observer
# it runs.
if(TARGET orbitarium-observe AND EXISTS ${PROJECT_SOURCE_DIR}/scripts/remote-bench.sh)
  install(PROGRAMS ${PROJECT_SOURCE_DIR}/scripts/remote-bench.sh DESTINATION ${CMAKE_INSTALL_BINDIR}
          RENAME orbitarium-remote-bench COMPONENT observe)
  configure_file(${PROJECT_SOURCE_DIR}/docs/orbitarium-remote-bench.1.in
                 ${PROJECT_BINARY_DIR}/orbitarium-remote-bench.1 @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/orbitarium-remote-bench.1
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT observe)
endif()
foreach(module orbitarium_runs orbitarium_stats orbitarium_process)
  if(EXISTS ${PROJECT_SOURCE_DIR}/scripts/${module}.py)
    install(FILES ${PROJECT_SOURCE_DIR}/scripts/${module}.py
            DESTINATION ${CMAKE_INSTALL_DATADIR}/orbitarium COMPONENT orbitarium)
  endif()
endforeach()

if(UNIX)
  set(ORBITARIUM_BASH_COMPLETION_DIR ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
      CACHE STRING "Where the bash completion goes, under the prefix")
  set(ORBITARIUM_ZSH_COMPLETION_DIR ${CMAKE_INSTALL_DATADIR}/zsh/site-functions
      CACHE STRING "Where the zsh completion goes, under the prefix")
  # A man page and completions for each program and script installed; the
  # pages carry the project's version.
  foreach(program orbitarium orbitarium-observe orbitarium-plot orbitarium-compare
                  orbitarium-sweep orbitarium-ab)
    if(TARGET ${program} OR EXISTS ${PROJECT_SOURCE_DIR}/scripts/${program})
      orbitarium_component(${program} component)
      configure_file(${PROJECT_SOURCE_DIR}/docs/${program}.1.in ${PROJECT_BINARY_DIR}/${program}.1
                     @ONLY)
      install(FILES ${PROJECT_BINARY_DIR}/${program}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
              COMPONENT ${component})
      if(EXISTS ${PROJECT_SOURCE_DIR}/completions/${program}.bash)
        install(FILES ${PROJECT_SOURCE_DIR}/completions/${program}.bash
                DESTINATION ${ORBITARIUM_BASH_COMPLETION_DIR} RENAME ${program}
                COMPONENT ${component})
      endif()
      if(EXISTS ${PROJECT_SOURCE_DIR}/completions/_${program})
        install(FILES ${PROJECT_SOURCE_DIR}/completions/_${program}
                DESTINATION ${ORBITARIUM_ZSH_COMPLETION_DIR} COMPONENT ${component})
      endif()
    endif()
  endforeach()
endif()

# The README at the top of the doc folder and the documents it links in
# docs/ beside it, as in the source tree, so that its links (and the paths
# the man pages and --help texts name) lead to them.
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT orbitarium)
file(GLOB documents ${PROJECT_SOURCE_DIR}/docs/*.md ${PROJECT_SOURCE_DIR}/docs/*.json
     ${PROJECT_SOURCE_DIR}/docs/*.png)
if(documents)
  install(FILES ${documents} DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs COMPONENT orbitarium)
endif()
# What the observer writes, with the observer too (its package may come alone).
if(TARGET orbitarium-observe AND EXISTS ${PROJECT_SOURCE_DIR}/docs/observe.schema.json)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/observe.schema.json
          DESTINATION ${ORBITARIUM_OBSERVE_DOCDIR} COMPONENT observe)
endif()
