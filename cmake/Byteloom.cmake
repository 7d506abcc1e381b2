# Helpers shared by every folder's CMakeLists.txt.

# The source root: every include is written from it ("base/error.h").  Each
# target of the project links it PRIVATE for its own sources, so it is no
# usage requirement that a library hands on.
add_library(bl_source_root INTERFACE)
target_include_directories(bl_source_root INTERFACE ${PROJECT_SOURCE_DIR})

# Sources are listed in each folder's CMakeLists.txt.  byteloom_listed_sources
# notes them; byteloom_check_sources (at the end of the top-level file) stops
# the configuration when a .cpp of such a folder is in no list, so that a
# forgotten line never turns into a link error far away.
function(byteloom_listed_sources)
  set_property(GLOBAL APPEND PROPERTY BL_SOURCE_FOLDERS ${CMAKE_CURRENT_SOURCE_DIR})
  foreach(source ${ARGN})
    get_filename_component(path ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    set_property(GLOBAL APPEND PROPERTY BL_LISTED_SOURCES ${path})
  endforeach()
endfunction()

function(byteloom_check_sources)
  get_property(folders GLOBAL PROPERTY BL_SOURCE_FOLDERS)
  get_property(listed GLOBAL PROPERTY BL_LISTED_SOURCES)
  list(REMOVE_DUPLICATES folders)
  foreach(folder ${folders})
    file(GLOB present CONFIGURE_DEPENDS ${folder}/*.cpp)
    foreach(path ${present})
      if(NOT path IN_LIST listed)
        message(FATAL_ERROR "${path} is in no source list: add it to ${folder}/CMakeLists.txt")
      endif()
    endforeach()
  endforeach()
endfunction()

# byteloom_library(NAME SOURCES... [PUBLIC libs...] [DEPS libs...])
# A static library for one subsystem, with the project's warnings.  PUBLIC
# lists the libraries its public headers include; DEPS those only its sources
# use (linked PRIVATE).
function(byteloom_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  byteloom_listed_sources(${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${BYTELOOM_WARNINGS})
  target_link_libraries(${name} PRIVATE bl_source_root)
  if(ARG_PUBLIC)
    target_link_libraries(${name} PUBLIC ${ARG_PUBLIC})
  endif()
  if(ARG_DEPS)
    target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  endif()
endfunction()

include(GoogleTest)

# byteloom_test(NAME SOURCES... [DEPS libs...] [QT])
# A GoogleTest program whose cases CTest registers one by one.  QT tests run with
# the offscreen platform.  Tests get BYTELOOM_SOURCE_DIR and a private
# BYTELOOM_HOME so they never touch the user's state folder.
function(byteloom_test name)
  cmake_parse_arguments(ARG "QT" "" "SOURCES;DEPS" ${ARGN})
  if(NOT BUILD_TESTING)
    # Only the fuzzers are wanted (the fuzz build): keep the target for
    # add_dependencies, but out of the default build and of CTest.
    add_executable(${name} EXCLUDE_FROM_ALL ${ARG_SOURCES})
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${BYTELOOM_WARNINGS})
  target_link_libraries(${name} PRIVATE bl_source_root ${ARG_DEPS} GTest::gtest GTest::gtest_main
                                        GTest::gmock)
  target_compile_definitions(${name} PRIVATE
      BYTELOOM_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
      BYTELOOM_BINARY_DIR="${PROJECT_BINARY_DIR}")
  # Each case is a test of its own, so that CTest names the case that failed.
  # The cases of one program share its home folder and files, so they run one
  # at a time (RESOURCE_LOCK); programs still run side by side.  (One variable
  # per property: a list value would lose its separators.)
  set(qt "")
  if(ARG_QT)
    set(qt ENVIRONMENT_MODIFICATION "QT_QPA_PLATFORM=set:offscreen")
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "BYTELOOM_HOME=${CMAKE_BINARY_DIR}/test-home/${name}"
                                  ${qt} RESOURCE_LOCK ${name} TIMEOUT 600)
endfunction()

# byteloom_bench(NAME SOURCES... [DEPS libs...])
function(byteloom_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${BYTELOOM_WARNINGS})
  target_link_libraries(${name} PRIVATE bl_source_root ${ARG_DEPS} benchmark::benchmark)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()

# byteloom_fuzzer(NAME SOURCES... [DEPS libs...]): only with BYTELOOM_FUZZ.
function(byteloom_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT BYTELOOM_FUZZ)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE bl_source_root ${ARG_DEPS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
endfunction()

# Adds every immediate subfolder of the current folder that has a CMakeLists.txt,
# so that a new subsystem's tests or benchmarks need no edit here.
macro(byteloom_add_subdirs)
  file(GLOB _bl_children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
       ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT _bl_children)
  foreach(_bl_child ${_bl_children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${_bl_child}
       AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_bl_child}/CMakeLists.txt)
      add_subdirectory(${_bl_child})
    endif()
  endforeach()
endmacro()
