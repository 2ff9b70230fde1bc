# Run by CPack on the staging trees of the Debian packages (one per
# component), after the install rules and before the packages are made: the
# parts of Debian's policy that a plain `cmake --install` has no use for.
set(debian ${CPACK_ORBITARIUM_SOURCE_DIR}/packaging/debian)

function(compress file)
  # Without a time stamp, so that two builds give the same package.
  execute_process(COMMAND gzip -9nf ${file} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "Cannot compress ${file}")
  endif()
endfunction()

foreach(component ${CPACK_COMPONENTS_ALL})
  string(TOUPPER ${component} upper)
  set(package ${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
  set(root ${CPACK_TEMPORARY_DIRECTORY}/${component}${CPACK_PACKAGING_INSTALL_PREFIX})
  set(doc ${root}/share/doc/${package})

  # Every package has its copyright file and changelog in its own doc
  # folder; the copyright file holds the licence, and LICENSE, which the
  # README links, becomes a link to it.
  file(MAKE_DIRECTORY ${doc})
  configure_file(${debian}/changelog.in ${doc}/changelog @ONLY)
  file(COPY_FILE ${debian}/copyright ${doc}/copyright)
  if(EXISTS ${doc}/LICENSE)
    file(REMOVE ${doc}/LICENSE)
    file(CREATE_LINK copyright ${doc}/LICENSE SYMBOLIC)
  endif()

  # Man pages and the changelog are compressed, as Debian's policy asks.
  # The README and the documents stay as they are: the README links them
  # and the man pages and --help texts name them, and a compressed file
  # would break every one of those links (as dh_compress -X keeps them).
  file(GLOB man_pages ${root}/share/man/man1/*.1)
  foreach(file ${man_pages} ${doc}/changelog)
    compress(${file})
  endforeach()

  # zsh finds what packages bring in vendor-completions.
  set(vendor share/zsh/vendor-completions)
  set(zsh_dir ${root}/${CPACK_ORBITARIUM_ZSH_COMPLETION_DIR})
  if(NOT CPACK_ORBITARIUM_ZSH_COMPLETION_DIR STREQUAL vendor AND EXISTS ${zsh_dir})
    file(MAKE_DIRECTORY ${root}/${vendor})
    file(GLOB functions RELATIVE ${zsh_dir} ${zsh_dir}/_*)
    foreach(function ${functions})
      file(RENAME ${zsh_dir}/${function} ${root}/${vendor}/${function})
    endforeach()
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
endforeach()
