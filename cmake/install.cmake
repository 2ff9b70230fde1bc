# What `cmake --install` puts under the prefix: the program(s), the man
# page, bash and zsh completions and the documents for users. Nothing that
# only tests or benchmarks use.
include(GNUInstallDirs)

foreach(program orbitarium orbitarium-observe)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()
# The plot, compare and sweep scripts, once they are part of the tree, and
# the module plot and compare share (a private one: they look for it beside themselves,
# then in share/orbitarium).
foreach(script orbitarium-plot orbitarium-compare orbitarium-sweep)
  if(EXISTS ${PROJECT_SOURCE_DIR}/scripts/${script})
    install(PROGRAMS ${PROJECT_SOURCE_DIR}/scripts/${script} DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()
if(EXISTS ${PROJECT_SOURCE_DIR}/scripts/orbitarium_runs.py)
  install(FILES ${PROJECT_SOURCE_DIR}/scripts/orbitarium_runs.py
          DESTINATION ${CMAKE_INSTALL_DATADIR}/orbitarium)
endif()

if(UNIX)
  # A man page for each program and script installed; they carry the
  # project's version.
  foreach(program orbitarium orbitarium-observe orbitarium-plot orbitarium-compare
                  orbitarium-sweep)
    if(TARGET ${program} OR EXISTS ${PROJECT_SOURCE_DIR}/scripts/${program})
      configure_file(${PROJECT_SOURCE_DIR}/docs/${program}.1.in ${PROJECT_BINARY_DIR}/${program}.1
                     @ONLY)
      install(FILES ${PROJECT_BINARY_DIR}/${program}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    endif()
  endforeach()

  set(ORBITARIUM_BASH_COMPLETION_DIR ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
      CACHE STRING "Where the bash completion goes, under the prefix")
  set(ORBITARIUM_ZSH_COMPLETION_DIR ${CMAKE_INSTALL_DATADIR}/zsh/site-functions
      CACHE STRING "Where the zsh completion goes, under the prefix")
  install(FILES ${PROJECT_SOURCE_DIR}/completions/orbitarium.bash
          DESTINATION ${ORBITARIUM_BASH_COMPLETION_DIR} RENAME orbitarium)
  install(FILES ${PROJECT_SOURCE_DIR}/completions/_orbitarium
          DESTINATION ${ORBITARIUM_ZSH_COMPLETION_DIR})
  # The scripts' completions, with the scripts.
  foreach(script orbitarium-plot orbitarium-compare orbitarium-sweep)
    if(EXISTS ${PROJECT_SOURCE_DIR}/scripts/${script})
      install(FILES ${PROJECT_SOURCE_DIR}/completions/${script}.bash
              DESTINATION ${ORBITARIUM_BASH_COMPLETION_DIR} RENAME ${script})
      install(FILES ${PROJECT_SOURCE_DIR}/completions/_${script}
              DESTINATION ${ORBITARIUM_ZSH_COMPLETION_DIR})
    endif()
  endforeach()
endif()

install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
foreach(document results.md results.schema.json frame-marker.md observe.schema.json sweep.md
                 sweep.schema.json)
  if(EXISTS ${PROJECT_SOURCE_DIR}/docs/${document})
    install(FILES ${PROJECT_SOURCE_DIR}/docs/${document} DESTINATION ${CMAKE_INSTALL_DOCDIR})
  endif()
endforeach()
# The README's pictures, where its relative links find them.
file(GLOB readme_pictures ${PROJECT_SOURCE_DIR}/docs/*.png)
if(readme_pictures)
  install(FILES ${readme_pictures} DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
endif()
