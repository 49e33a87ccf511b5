# One static library per area of the layout. Sources are found by globbing, so a new
# file needs no edit here: every *.cpp/*.h/*.qrc below the area's folder belongs to it.
# Headers are included by bare name (unit names are unique across the program).
set(BL_WARNINGS -Wall -Wextra)

# the headers every area leans on, precompiled once per target
set(BL_PCH_HEADERS
  <QtCore/QString> <QtCore/QStringList> <QtCore/QByteArray> <QtCore/QList>
  <QtCore/QHash> <QtCore/QMap> <QtCore/QObject> <QtCore/QVariant> <QtCore/QDateTime>
  <QtCore/QFile> <QtCore/QDir>
  <string> <vector> <memory> <functional> <algorithm> <mutex>)

add_library(bl_area_includes INTERFACE)
target_include_directories(bl_area_includes INTERFACE ${CMAKE_BINARY_DIR}/generated)

function(bl_add_area target dir)
  cmake_parse_arguments(A "" "" "LINKS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
    ${dir}/*.cpp ${dir}/*.h ${dir}/*.qrc)
  foreach(x ${A_EXCLUDE})
    list(FILTER srcs EXCLUDE REGEX "${x}")
  endforeach()
  set(cpps ${srcs})
  list(FILTER cpps INCLUDE REGEX "\\.cpp$")
  if(NOT cpps)
    # an area that has no code yet: a name the program can already link
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${dir} ${CMAKE_BINARY_DIR}/generated)
    target_link_libraries(${target} INTERFACE ${A_LINKS})
    set_property(GLOBAL APPEND PROPERTY BL_AREA_TARGETS ${target})
    return()
  endif()
  add_library(${target} STATIC ${srcs})
  # every folder below the area is an include folder
  set(incs ${dir})
  file(GLOB_RECURSE hdrs CONFIGURE_DEPENDS ${dir}/*.h)
  foreach(h ${hdrs})
    get_filename_component(d ${h} DIRECTORY)
    list(APPEND incs ${d})
  endforeach()
  list(REMOVE_DUPLICATES incs)
  target_include_directories(${target} PUBLIC ${incs} ${CMAKE_BINARY_DIR}/generated)
  # areas call each other both ways (the shared routines reach the settings, the settings the
  # shared routines): every area sees every area's headers, and the program links them as
  # one group
  target_include_directories(bl_area_includes INTERFACE ${incs})
  target_link_libraries(${target} PUBLIC bl_area_includes)
  target_compile_options(${target} PRIVATE ${BL_WARNINGS})
  target_link_libraries(${target} PUBLIC ${A_LINKS})
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON)
  target_precompile_headers(${target} PRIVATE ${BL_PCH_HEADERS})
  set_property(GLOBAL APPEND PROPERTY BL_AREA_TARGETS ${target})
endfunction()
