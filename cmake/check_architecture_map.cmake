# cmake -DSOURCE_DIR=<src folder> -DMAP=<docs/architecture.md> -P
# check_architecture_map.cmake: fails, naming each one, when a member of the
# layer's Driver table or a file of platform/ is not named in the map. Names
# only: a member as `name`, a file as name.h, name.cpp or name.{h,cpp}
# (one mention serves both halves of a pair and both platforms' twins).
if(NOT SOURCE_DIR OR NOT MAP)
  message(FATAL_ERROR "check_architecture_map.cmake: give -DSOURCE_DIR=<src> and -DMAP=<the map>")
endif()
file(READ "${MAP}" map)
set(missing "")

# The Driver table's members: one declaration a line, `name;` or `(*name)(`.
set(layer_header "${SOURCE_DIR}/platform/linux/layer.h")
file(READ "${layer_header}" header)
string(REGEX MATCH "struct Driver {[^}]*}" table "${header}")
if(table STREQUAL "")
  message(FATAL_ERROR "${layer_header}: no struct Driver found")
endif()
string(REGEX REPLACE "//[^\n]*" "" table "${table}")
# A CMake list is separated by ";": the declarations' ends become "#".
string(REPLACE ";" "#" table "${table}")
string(REGEX MATCHALL "\\(\\*[A-Za-z_][A-Za-z0-9_]*\\)\\(|[A-Za-z_][A-Za-z0-9_]*#" members "${table}")
foreach(member IN LISTS members)
  string(REGEX REPLACE "[(*)#]" "" member "${member}")
  string(FIND "${map}" "`${member}`" at)
  if(at EQUAL -1)
    list(APPEND missing "the Driver member ${member} (${layer_header})")
  endif()
endforeach()

file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR}
  ${SOURCE_DIR}/platform/*.h ${SOURCE_DIR}/platform/*.c ${SOURCE_DIR}/platform/*.cpp)
list(SORT files)
foreach(file IN LISTS files)
  get_filename_component(stem "${file}" NAME_WE)
  if(NOT map MATCHES "(^|[^A-Za-z0-9_])${stem}\\.(h|c|cpp|{)")
    list(APPEND missing "the file ${file}")
  endif()
endforeach()

if(missing)
  list(LENGTH missing count)
  string(REPLACE ";" "\n  " text "${missing}")
  message(FATAL_ERROR "${count} not named in ${MAP}:\n  ${text}")
endif()
