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
  # folder; the copyright file holds the licence, so LICENSE goes.
  file(MAKE_DIRECTORY ${doc})
  configure_file(${debian}/changelog.in ${doc}/changelog @ONLY)
  file(COPY_FILE ${debian}/copyright ${doc}/copyright)
  file(REMOVE ${doc}/LICENSE)

  # Man pages, the changelog and every document over 4 kB are compressed,
  # as Debian's policy asks (pictures and the copyright file stay as they are).
  file(GLOB man_pages ${root}/share/man/man1/*.1)
  foreach(file ${man_pages} ${doc}/changelog)
    compress(${file})
  endforeach()
  file(GLOB_RECURSE documents ${doc}/*)
  foreach(file ${documents})
    file(SIZE ${file} size)
    if(size GREATER 4096 AND NOT file MATCHES "/copyright$|\\.(png|svg|gz)$")
      compress(${file})
    endif()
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
