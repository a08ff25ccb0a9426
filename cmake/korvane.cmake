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
  set_property(GLOBAL PROPERTY KORVANE_FOUNDATION_OBJECTS "")
endfunction()

# korvane_test(NAME LIBS ...) builds one GoogleTest program from the calling
# folder's *.cpp files and registers its cases with ctest.
function(korvane_test name)
  cmake_parse_arguments(K "" "" "LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${K_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  # One variable per property: discovered tests split a property value at
  # every ';', so a two-variable ENVIRONMENT would lose the second one.
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "KORVANE_TEST_BIN=${KORVANE_OUTPUT_DIR}"
               ENVIRONMENT_MODIFICATION "VORN_NLS_CATALOG_PATH=set:${KORVANE_OUTPUT_DIR}")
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
  if(K_PROGRAM AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp)
    add_executable(${K_PROGRAM} ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp)
    target_link_libraries(${K_PROGRAM} PRIVATE ${name})
  endif()
endfunction()
