# An area of the library is one folder under library/ built as one static
# library yvo_<area>. Sources are globbed so that adding a file needs no edit
# here; dependencies between areas are explicit.
#
#   yvo_area(<area> [DEPS <targets>...])
#
# Internal headers are included from the library root: #include "util/buffer.hpp".
# A file that switches the instruction set with a target pragma is compiled
# on its own: in a unity batch the pragma would reach the files after it. It
# parses its headers itself too, after the pragma as it always has, not from
# a precompiled header.
function(yvo_keep_pragmas_out_of_unity)
  foreach(source IN LISTS ARGN)
    file(STRINGS ${source} switches REGEX "pragma GCC target|simd/avx2_")
    if(switches)
      set_source_files_properties(${source} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endforeach()
endfunction()

function(yvo_area area)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  yvo_keep_pragmas_out_of_unity(${sources})
  if(sources)
    add_library(yvo_${area} STATIC ${sources})
    target_include_directories(yvo_${area} PUBLIC ${PROJECT_SOURCE_DIR}/library ${PROJECT_SOURCE_DIR}/include)
    target_link_libraries(yvo_${area} PUBLIC ${ARG_DEPS})
    yvo_use_library_headers(yvo_${area})
  else()
    add_library(yvo_${area} INTERFACE)
    target_include_directories(yvo_${area} INTERFACE ${PROJECT_SOURCE_DIR}/library ${PROJECT_SOURCE_DIR}/include)
    target_link_libraries(yvo_${area} INTERFACE ${ARG_DEPS})
  endif()
  set_property(GLOBAL APPEND PROPERTY YVO_AREAS yvo_${area})
  set_property(GLOBAL PROPERTY YVO_AREA_DEPS_${area} ${ARG_DEPS})
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/area_layers.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/query_layers.cmake)

# A test that hangs (a lost wake-up, a loop that never ends) fails after this
# many seconds instead of holding up the run; far above any binary's run time
# under the sanitizers.
set(YVO_TEST_TIMEOUT 900 CACHE STRING "Seconds before ctest fails a test binary that has not ended")

# Every test file keeps its definitions in `namespace YVO_FILE_ID` (see
# yvo_test_area): one without it would share its helpers' names with the other
# files of its batch.
function(yvo_require_file_scope)
  foreach(source IN LISTS ARGN)
    file(STRINGS ${source} tests REGEX "^ *(TEST|TEST_F|TEST_P|TYPED_TEST)\\(")
    if(tests)
      file(STRINGS ${source} scoped REGEX "^namespace YVO_FILE_ID")
      if(NOT scoped)
        message(FATAL_ERROR "${source}: put the file's helpers and tests in `namespace YVO_FILE_ID { ... }`")
      endif()
    endif()
  endforeach()
endfunction()

# ctest's entries are of two kinds: those that work (their programs keep a
# core busy) and those that mostly wait on time-outs (the APART suites
# below, the fault soak: minutes of wall time for seconds of CPU). Each
# entry that works takes one of the "cores" that scripts/test hands ctest
# (a resources file of as many as the machine has, and one more); those that
# wait take none, and run beside them up to ctest's parallelism, instead of
# holding a core's place for minutes on a machine of two. Without a
# resources file (a plain `ctest -j4`) nothing is counted and every entry
# runs as before. Every entry is one kind or the other: configuring stops on
# one that is neither (yvo_check_test_kinds).
function(yvo_tests_take_a_core)
  set_tests_properties(${ARGN} PROPERTIES RESOURCE_GROUPS "cores:1")
  set_property(GLOBAL APPEND PROPERTY YVO_CLASSIFIED_TESTS ${ARGN})
endfunction()
function(yvo_tests_wait)
  set_property(GLOBAL APPEND PROPERTY YVO_CLASSIFIED_TESTS ${ARGN})
endfunction()

# Every test entry of `dir` and the folders below it.
function(yvo_tests_below dir out)
  get_property(found DIRECTORY ${dir} PROPERTY TESTS)
  get_property(children DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(child IN LISTS children)
    yvo_tests_below(${child} below)
    list(APPEND found ${below})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

function(yvo_check_test_kinds)
  yvo_tests_below(${PROJECT_SOURCE_DIR} all)
  get_property(classified GLOBAL PROPERTY YVO_CLASSIFIED_TESTS)
  set(unclassified)
  foreach(name IN LISTS all)
    if(NOT name IN_LIST classified)
      list(APPEND unclassified ${name})
    endif()
  endforeach()
  if(unclassified)
    list(JOIN unclassified " " names)
    message(FATAL_ERROR "test entries ${names}: say whether each works or mostly waits, with "
                        "yvo_tests_take_a_core(<name>...) or yvo_tests_wait(<name>...) (cmake/areas.cmake)")
  endif()
endfunction()

# One GoogleTest binary per area of tests/: tests/<area>/*.cpp -> test_<area>.
#
#   yvo_test_area(<area> DEPS <targets>... [TIMEOUT <seconds>] [COST <seconds>] [SHARDS <n>]
#                 [APART <suite>...] [ALONE <suite>...] [WAITS])
#
# The suites named APART run as test entries of their own (<area>_<suite>),
# beside the rest of the binary: suites that mostly wait on time-outs. The
# suites named ALONE run as entries of their own too, but work (each takes
# a core): one that runs for minutes starts among the first, and never ends
# a run alone on few cores. The area's own entry takes a core unless it too
# mostly waits (WAITS). SHARDS
# runs the rest as n entries of a share of its tests each (GoogleTest's
# sharding: the k-th of every n tests), <area>_1_of_<n> to <area>_<n>_of_<n>:
# a binary that works for minutes, one entry, would hold one core to the end
# of a run on two while the other idled.
#
# ctest starts the entries of the highest COST first, until it has times it
# measured itself (a first run, as in CI): a binary that runs for most of a
# minute, and a suite that waits on time-outs (APART), then never start last
# and end the run alone on a machine of few cores. COST is the seconds the
# binary's own entry takes under the sanitizers, roughly; APART entries come
# before every other, ALONE entries right after them.
set(YVO_APART_TEST_COST 1000)
set(YVO_ALONE_TEST_COST 999)
function(yvo_test_area area)
  cmake_parse_arguments(ARG "WAITS" "TIMEOUT;COST;SHARDS" "DEPS;APART;ALONE" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT ${YVO_TEST_TIMEOUT})
  endif()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  yvo_require_file_scope(${sources})
  add_executable(test_${area} ${sources})
  target_link_libraries(test_${area} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(test_${area} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_options(test_${area} PRIVATE ${YVO_TEST_SANITIZE_OPTIONS})
  # Test files are compiled in unity batches, yet each keeps short names for
  # its helpers: what a file defines lives in `namespace YVO_FILE_ID`, which a
  # batch defines to a name of that file's own and a file-by-file build leaves
  # empty (the unnamed namespace). No helper of one file can then collide
  # with, or silently overload, a helper of another.
  set_target_properties(test_${area} PROPERTIES UNITY_BUILD_UNIQUE_ID YVO_FILE_ID)
  target_compile_definitions(test_${area} PRIVATE YVO_FILE_ID=)
  # The test framework's headers, which every batch parses, once per tree.
  yvo_use_test_headers(test_${area})
  # Under ThreadSanitizer the scalable heap hands out the C library's memory:
  # the sanitizer then sees each block freed, and a block that the scalable
  # allocator passed from one thread to another no longer looks raced.
  if(YVO_TSAN)
    target_sources(test_${area} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/scalable_heap_through_malloc.cpp)
  endif()
  set(entries)
  set(rest "")
  foreach(suite IN LISTS ARG_APART ARG_ALONE)
    add_test(NAME ${area}_${suite} COMMAND test_${area} --gtest_brief=1 --gtest_filter=${suite}.*)
    list(APPEND entries ${area}_${suite})
    string(APPEND rest ":${suite}.*")
  endforeach()
  set(filter "")
  if(rest)
    string(SUBSTRING "${rest}" 1 -1 rest)
    set(filter --gtest_filter=-${rest})
  endif()
  if(entries)
    set_tests_properties(${entries} PROPERTIES ENVIRONMENT "YVO_TEST_DATA=${CMAKE_CURRENT_SOURCE_DIR}"
                         TIMEOUT ${ARG_TIMEOUT})
  endif()
  # The area's own entry, or its shards.
  set(own ${area})
  if(ARG_SHARDS AND ARG_SHARDS GREATER 1)
    set(own "")
    foreach(shard RANGE 1 ${ARG_SHARDS})
      math(EXPR index "${shard} - 1")
      set(name ${area}_${shard}_of_${ARG_SHARDS})
      add_test(NAME ${name} COMMAND test_${area} --gtest_brief=1 ${filter})
      set_tests_properties(${name} PROPERTIES
        ENVIRONMENT "YVO_TEST_DATA=${CMAKE_CURRENT_SOURCE_DIR};GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${index}"
        TIMEOUT ${ARG_TIMEOUT})
      list(APPEND own ${name})
    endforeach()
  else()
    add_test(NAME ${area} COMMAND test_${area} --gtest_brief=1 ${filter})
    set_tests_properties(${area} PROPERTIES ENVIRONMENT "YVO_TEST_DATA=${CMAKE_CURRENT_SOURCE_DIR}"
                         TIMEOUT ${ARG_TIMEOUT})
  endif()
  if(ARG_COST)
    # Each shard runs about its share of the binary's seconds.
    if(ARG_SHARDS AND ARG_SHARDS GREATER 1)
      math(EXPR ARG_COST "(${ARG_COST} + ${ARG_SHARDS} - 1) / ${ARG_SHARDS}")
    endif()
    set_tests_properties(${own} PROPERTIES COST ${ARG_COST})
  endif()
  if(ARG_WAITS)
    yvo_tests_wait(${own})
  else()
    yvo_tests_take_a_core(${own})
  endif()
  foreach(suite IN LISTS ARG_APART)
    yvo_tests_wait(${area}_${suite})
  endforeach()
  foreach(suite IN LISTS ARG_APART)
    set_tests_properties(${area}_${suite} PROPERTIES COST ${YVO_APART_TEST_COST})
  endforeach()
  foreach(suite IN LISTS ARG_ALONE)
    set_tests_properties(${area}_${suite} PROPERTIES COST ${YVO_ALONE_TEST_COST})
    yvo_tests_take_a_core(${area}_${suite})
  endforeach()
endfunction()

# Adds every immediate subfolder of the current folder that has a CMakeLists.txt.
macro(yvo_add_subfolders)
  file(GLOB _yvo_children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT _yvo_children)
  foreach(_yvo_child IN LISTS _yvo_children)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_yvo_child}/CMakeLists.txt)
      add_subdirectory(${_yvo_child})
    endif()
  endforeach()
endmacro()
