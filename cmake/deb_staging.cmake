# Run by CPack on the staging tree of the Debian package, after the install
# rules and before the package is made: the parts of Debian's policy that a
# plain `cmake --install` has no use for.
set(root ${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
set(doc ${root}/share/doc/${CPACK_PACKAGE_NAME})
set(debian ${CPACK_ORBITARIUM_SOURCE_DIR}/packaging/debian)

configure_file(${debian}/changelog.in ${doc}/changelog @ONLY)
file(COPY_FILE ${debian}/copyright ${doc}/copyright)
# Man pages and changelogs are compressed, without a time stamp.
file(GLOB man_pages ${root}/share/man/man1/*.1)
foreach(file ${man_pages} ${doc}/changelog)
  execute_process(COMMAND gzip -9nf ${file} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "Cannot compress ${file}")
  endif()
endforeach()

# zsh finds what packages bring in vendor-completions.
set(vendor share/zsh/vendor-completions)
if(NOT CPACK_ORBITARIUM_ZSH_COMPLETION_DIR STREQUAL vendor)
  file(MAKE_DIRECTORY ${root}/${vendor})
  file(GLOB zsh_completions RELATIVE ${root}/${CPACK_ORBITARIUM_ZSH_COMPLETION_DIR}
       ${root}/${CPACK_ORBITARIUM_ZSH_COMPLETION_DIR}/_orbitarium*)
  foreach(completion ${zsh_completions})
    file(RENAME ${root}/${CPACK_ORBITARIUM_ZSH_COMPLETION_DIR}/${completion}
         ${root}/${vendor}/${completion})
  endforeach()
  file(REMOVE ${root}/${CPACK_ORBITARIUM_ZSH_COMPLETION_DIR})
  file(REMOVE_RECURSE ${root}/share/zsh/site-functions)
endif()

# As dh_strip does: no compiler comments or notes left in the programs.
foreach(program orbitarium orbitarium-observe)
  if(EXISTS ${root}/bin/${program})
    execute_process(COMMAND strip --remove-section=.comment --remove-section=.note
                            ${root}/bin/${program} RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "Cannot strip ${program}")
    endif()
  endif()
endforeach()
