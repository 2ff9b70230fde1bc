# The program's folders under src/ in layers, lowest first. A folder's code
# includes headers of its own folder and of lower layers only, never of a
# folder beside it or above it; outside platform/, the window system comes
# through platform/'s own headers (never platform/linux/ or
# platform/windows/), and no code asks for _WIN32. Quoted and <> includes
# of the program's folders count alike, with . and .. resolved.
# docs/architecture.md says what each folder holds.
set(ORBITARIUM_LAYERS
  "platform"
  "gl text marker_layout"
  "state"
  "scene marker results"
  "frame info"
  "window"
  "app observe")

# orbitarium-observe is a program of its own beside app/: it uses only
# these headers (a path ending in / stands for the whole folder).
set(ORBITARIUM_OBSERVE_USES "text/" "marker_layout/" "platform/")

# The include's path under source_dir, with . and .. resolved: a quoted one
# is looked up beside the including file first, as the compiler does; else
# (and always for <>) under source_dir, the program's include folder. Empty
# when the path leaves source_dir.
function(orbitarium_resolved_include source_dir file included quoted out_var)
  get_filename_component(file_dir "${source_dir}/${file}" DIRECTORY)
  get_filename_component(beside "${included}" ABSOLUTE BASE_DIR "${file_dir}")
  if(quoted AND EXISTS "${beside}")
    set(resolved "${beside}")
  else()
    get_filename_component(resolved "${included}" ABSOLUTE BASE_DIR "${source_dir}")
  endif()
  string(LENGTH "${source_dir}/" prefix_length)
  string(SUBSTRING "${resolved}" 0 ${prefix_length} prefix)
  if(prefix STREQUAL "${source_dir}/")
    string(SUBSTRING "${resolved}" ${prefix_length} -1 resolved)
    set(${out_var} "${resolved}" PARENT_SCOPE)
  else()
    set(${out_var} "" PARENT_SCOPE)
  endif()
endfunction()

# Sets out_var to one line per include (or _WIN32 test) against the order
# in the files under source_dir; empty when there is none.
function(orbitarium_layer_violations source_dir out_var)
  set(rank 0)
  set(order "")
  foreach(layer IN LISTS ORBITARIUM_LAYERS)
    string(REPLACE " " ";" folders "${layer}")
    foreach(folder IN LISTS folders)
      set(rank_${folder} ${rank})
    endforeach()
    string(REPLACE " " ", " shown "${layer}")
    if(order STREQUAL "")
      set(order "${shown}")
    else()
      set(order "${order} -> ${shown}")
    endif()
    math(EXPR rank "${rank} + 1")
  endforeach()
  string(REPLACE ";" ", " observe_uses "${ORBITARIUM_OBSERVE_USES}")

  set(violations "")
  file(GLOB_RECURSE files RELATIVE ${source_dir}
    ${source_dir}/*.h ${source_dir}/*.c ${source_dir}/*.cpp)
  if(NOT files)
    set(${out_var} "${source_dir}: no sources found" PARENT_SCOPE)
    return()
  endif()
  list(SORT files)
  foreach(file IN LISTS files)
    string(REGEX MATCH "^[^/]+" folder "${file}")
    if(NOT DEFINED rank_${folder})
      list(APPEND violations "${file}: the folder ${folder} has no place in the order (${order})")
      continue()
    endif()
    file(STRINGS ${source_dir}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
    foreach(line IN LISTS includes)
      if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\"")
        set(quoted TRUE)
      elseif(line MATCHES "^[ \t]*#[ \t]*include[ \t]*<([^>]*)>")
        set(quoted FALSE)
      else()
        continue()
      endif()
      set(included "${CMAKE_MATCH_1}")
      orbitarium_resolved_include(${source_dir} "${file}" "${included}" ${quoted} resolved)
      if(resolved STREQUAL "")
        if(quoted)
          list(APPEND violations "${file} includes ${included}: the path leaves the source folder")
        endif()
        continue()
      endif()
      # Without a folder: a header generated beside the code (the Wayland
      # protocols); with <>, a system header.
      if(NOT resolved MATCHES "/")
        continue()
      endif()
      string(REGEX MATCH "^[^/]+" target "${resolved}")
      if(NOT DEFINED rank_${target})
        # <GL/gl.h>, <X11/Xlib.h>: a system header, no folder of the program.
        if(quoted)
          list(APPEND violations "${file} includes ${included}: ${target} is no folder of the program")
        endif()
        continue()
      endif()
      if(quoted)
        set(shown "${included}")
      else()
        set(shown "<${included}>")
      endif()
      if(NOT resolved STREQUAL included)
        set(shown "${shown} (${resolved})")
      endif()
      if(folder STREQUAL "observe" AND NOT target STREQUAL "observe")
        set(allowed FALSE)
        foreach(use IN LISTS ORBITARIUM_OBSERVE_USES)
          if(resolved STREQUAL use OR (use MATCHES "/$" AND resolved MATCHES "^${use}"))
            set(allowed TRUE)
          endif()
        endforeach()
        if(NOT allowed)
          list(APPEND violations "${file} includes ${shown}: observe uses only ${observe_uses}")
          continue()
        endif()
      elseif(NOT target STREQUAL folder AND NOT rank_${target} LESS rank_${folder})
        list(APPEND violations
          "${file} includes ${shown}: ${target} is not below ${folder} (${order})")
        continue()
      endif()
      if(NOT folder STREQUAL "platform" AND resolved MATCHES "^platform/(linux|windows)/")
        list(APPEND violations
          "${file} includes ${shown}: outside platform/, only platform/'s own headers")
      endif()
    endforeach()
    if(NOT folder STREQUAL "platform")
      file(STRINGS ${source_dir}/${file} platform_tests REGEX "_WIN32")
      if(platform_tests)
        list(APPEND violations "${file} tests _WIN32: only platform/ differs between systems")
      endif()
    endif()
  endforeach()
  set(${out_var} "${violations}" PARENT_SCOPE)
endfunction()
