# The program's folders under src/ in layers, lowest first. A folder's code
# includes headers of its own folder and of lower layers only, never of a
# folder beside it or above it; outside platform/, the window system comes
# through platform/'s own headers (never platform/linux/ or
# platform/windows/), and no code asks for _WIN32. docs/architecture.md
# says what each folder holds.
set(ORBITARIUM_LAYERS
  "platform"
  "state"
  "scene marker results"
  "frame info"
  "window"
  "app observe")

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
    file(STRINGS ${source_dir}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" included "${line}")
      # Without a folder: a header generated beside the code (the Wayland
      # protocols), or one of the same folder.
      if(NOT included MATCHES "/")
        continue()
      endif()
      string(REGEX MATCH "^[^/]+" target "${included}")
      if(NOT DEFINED rank_${target})
        list(APPEND violations "${file} includes ${included}: ${target} is no folder of the program")
      elseif(NOT target STREQUAL folder AND NOT rank_${target} LESS rank_${folder})
        list(APPEND violations
          "${file} includes ${included}: ${target} is not below ${folder} (${order})")
      elseif(NOT folder STREQUAL "platform" AND included MATCHES "^platform/(linux|windows)/")
        list(APPEND violations
          "${file} includes ${included}: outside platform/, only platform/'s own headers")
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
