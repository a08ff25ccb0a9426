# Build helpers shared by every folder.
#
# korvane_object_library(NAME [RECURSE] [DEPS ...]) makes an object library of
# the folder's *.cpp/*.c files (globbed, so a new file needs no CMake edit).
# The include root is the source tree's top, so code includes
# "library/base/qel-cstring.h".

function(korvane_object_library name)
  cmake_parse_arguments(K "RECURSE" "" "DEPS" ${ARGN})
  if(K_RECURSE)
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  else()
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  endif()
  if(NOT srcs)
    # A folder without sources yet still gets its target, so dependents link.
    set(stub ${CMAKE_CURRENT_BINARY_DIR}/${name}-empty.cpp)
    file(WRITE ${stub} "// no sources in this folder yet\n")
    set(srcs ${stub})
  endif()
  add_library(${name} OBJECT ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  if(K_DEPS)
    target_link_libraries(${name} PUBLIC ${K_DEPS})
  endif()
  set_property(GLOBAL APPEND PROPERTY KORVANE_FOUNDATION_OBJECTS ${name})
endfunction()

# Gathers the foundation folders into one static archive, qel_library.
function(korvane_foundation_archive)
  get_property(objs GLOBAL PROPERTY KORVANE_FOUNDATION_OBJECTS)
  set(gen "")
  foreach(o ${objs})
    list(APPEND gen $<TARGET_OBJECTS:${o}>)
  endforeach()
  add_library(qel_library STATIC ${gen})
  target_include_directories(qel_library PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  find_package(Threads REQUIRED)
  target_link_libraries(qel_library PUBLIC korvane_platform Threads::Threads)
  # The include check counts the archive's folders as what linking it gives.
  set_property(TARGET qel_library PROPERTY KORVANE_PARTS ${objs})
  set_property(GLOBAL PROPERTY KORVANE_FOUNDATION_OBJECTS "")
endfunction()

# korvane_test(NAME [LABELS ...] LIBS ...) builds one GoogleTest program from
# the calling folder's *.cpp files and registers its cases with ctest, each
# with the labels given. A program whose code starts threads is labelled
# "threaded": the ThreadSanitizer run of scripts/test.sh runs those
# (ctest -L threaded).
function(korvane_test name)
  cmake_parse_arguments(K "" "" "LIBS;LABELS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT srcs)
    message(FATAL_ERROR "${name}: no test sources in ${CMAKE_CURRENT_SOURCE_DIR}")
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${K_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  # One variable per property: discovered tests split a property value at
  # every ';', so a two-variable ENVIRONMENT would lose the second one.
  set(labels "")
  if(K_LABELS)
    set(labels LABELS "${K_LABELS}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "KORVANE_TEST_BIN=${KORVANE_OUTPUT_DIR}"
               ENVIRONMENT_MODIFICATION "VORN_NLS_CATALOG_PATH=set:${KORVANE_OUTPUT_DIR}"
               ${labels})
endfunction()

# korvane_component(NAME [PROGRAM prog] [SHARED lib] LIBS ...) makes a static
# library of the folder's sources other than main.cpp, and, when asked, a
# program from main.cpp linked against it. Tests link the static library.
function(korvane_component name)
  cmake_parse_arguments(K "" "PROGRAM" "LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
  if(NOT srcs)
    set(stub ${CMAKE_CURRENT_BINARY_DIR}/${name}-empty.cpp)
    file(WRITE ${stub} "// no sources in this folder yet\n")
    set(srcs ${stub})
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(${name} PUBLIC ${K_LIBS})
  if(K_PROGRAM)
    add_executable(${K_PROGRAM} ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp)
    target_link_libraries(${K_PROGRAM} PRIVATE ${name})
  endif()
endfunction()

# The wrong-way include check. Once every folder is configured, this writes
# one line per folder of the build: its path and the folders its targets may
# include from (their own, what they link, directly or through what that
# links, and the folders of the sources they compile), or "-" for a folder
# that builds no target. The target check_includes, part of every full build,
# runs scripts/check-includes.sh on that list, so an include that goes up or
# sideways fails the build.
function(_korvane_target_folders target out)
  set(folders "")
  get_target_property(dir ${target} SOURCE_DIR)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${dir})
  if(rel)
    list(APPEND folders ${rel})
  endif()
  get_target_property(srcs ${target} SOURCES)
  foreach(s IN LISTS srcs)
    string(FIND "${s}" "${PROJECT_BINARY_DIR}/" generated)
    if(IS_ABSOLUTE "${s}" AND NOT generated EQUAL 0)
      file(RELATIVE_PATH rs ${PROJECT_SOURCE_DIR} ${s})
      if(NOT rs MATCHES "^\\.\\./")
        get_filename_component(sd ${rs} DIRECTORY)
        if(sd)
          list(APPEND folders ${sd})
        endif()
      endif()
    endif()
  endforeach()
  # The foundation folders are one archive and use each other.
  get_target_property(parts qel_library KORVANE_PARTS)
  if(target STREQUAL "qel_library" OR target IN_LIST parts)
    foreach(p IN LISTS parts)
      get_target_property(pd ${p} SOURCE_DIR)
      file(RELATIVE_PATH pr ${PROJECT_SOURCE_DIR} ${pd})
      list(APPEND folders ${pr})
    endforeach()
  endif()
  set(${out} ${folders} PARENT_SCOPE)
endfunction()

# What TARGET links directly, in `direct`: a header-only (interface)
# library's own headers may use what it passes on.
macro(_korvane_direct_libraries target)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(direct ${target} INTERFACE_LINK_LIBRARIES)
  else()
    get_target_property(direct ${target} LINK_LIBRARIES)
  endif()
endmacro()

# LIB as the name of a target built here, in `tree` (empty for an imported
# or unknown one).
macro(_korvane_tree_target lib)
  string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" tree "${lib}")
  if(NOT TARGET "${tree}")
    set(tree "")
  else()
    get_target_property(imported ${tree} IMPORTED)
    if(imported)
      set(tree "")
    endif()
  endif()
endmacro()

function(_korvane_link_closure target out)
  set(seen "")
  set(queue "")
  _korvane_direct_libraries(${target})
  if(direct)
    list(APPEND queue ${direct})
  endif()
  while(queue)
    list(POP_FRONT queue lib)
    _korvane_tree_target(${lib})
    set(lib ${tree})
    if(NOT lib OR lib IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${lib})
    get_target_property(next ${lib} INTERFACE_LINK_LIBRARIES)
    if(next)
      list(APPEND queue ${next})
    endif()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# The folders of the in-tree targets that TARGET links directly; the
# foundation archive counts as itself, "qel_library".
function(_korvane_direct_links target out)
  _korvane_direct_libraries(${target})
  set(folders "")
  foreach(lib IN LISTS direct)
    _korvane_tree_target(${lib})
    set(lib ${tree})
    if(NOT lib)
      continue()
    endif()
    if(lib STREQUAL "qel_library")
      list(APPEND folders qel_library)
      continue()
    endif()
    get_target_property(dir ${lib} SOURCE_DIR)
    file(RELATIVE_PATH r ${PROJECT_SOURCE_DIR} ${dir})
    if(r)
      list(APPEND folders ${r})
    endif()
  endforeach()
  set(${out} ${folders} PARENT_SCOPE)
endfunction()

function(korvane_include_rules)
  set(lines "")
  set(queue ${PROJECT_SOURCE_DIR})
  while(queue)
    list(POP_FRONT queue dir)
    get_property(subs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND queue ${subs})
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${dir})
    if(NOT rel)
      continue()
    endif()
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    set(allowed "")
    set(builds FALSE)
    set(built "")
    set(links "")
    foreach(t IN LISTS targets)
      get_target_property(type ${t} TYPE)
      if(type STREQUAL "UTILITY")
        continue()
      endif()
      set(builds TRUE)
      list(APPEND built ${t})
      _korvane_link_closure(${t} libs)
      foreach(l ${t} ${libs})
        _korvane_target_folders(${l} f)
        list(APPEND allowed ${f})
      endforeach()
      _korvane_direct_links(${t} direct)
      list(APPEND links ${direct})
    endforeach()
    # The third and fourth fields are for the layer table of
    # docs/architecture.md (scripts/layer-table.sh): the folder's targets, and
    # the folders (or qel_library) that they link directly.
    if(builds)
      list(REMOVE_DUPLICATES allowed)
      list(JOIN allowed " " joined)
      list(REMOVE_ITEM links ${rel})
      if(links)
        list(REMOVE_DUPLICATES links)
      endif()
      list(JOIN built " " builtJoined)
      list(JOIN links " " linksJoined)
      string(APPEND lines "${rel}\t${joined}\t${builtJoined}\t${linksJoined}\n")
    else()
      string(APPEND lines "${rel}\t-\t\t\n")
    endif()
  endwhile()
  set(rules ${PROJECT_BINARY_DIR}/include-rules.txt)
  file(WRITE ${rules} "${lines}")
  add_custom_target(check_includes ALL
    COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/check-includes.sh ${rules} ${PROJECT_SOURCE_DIR}
    COMMENT "Checking that every include comes from a folder its target links"
    VERBATIM)
endfunction()

cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL korvane_include_rules)
