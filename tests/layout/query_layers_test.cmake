# Runs the query layering check (cmake/query_layers.cmake) over scratch
# library trees, each holding one file with one include, and over the real
# tree; fails on the first case whose outcome is not the one expected.
#
#   cmake -DYVO_SOURCE_DIR=<repo> -DYVO_SCRATCH_DIR=<empty dir> -P query_layers_test.cmake
cmake_minimum_required(VERSION 3.25)

set(check ${YVO_SOURCE_DIR}/cmake/query_layers.cmake)

# Runs the check over `root`; sets `code` and `output` in the caller.
function(run_check root)
  execute_process(COMMAND ${CMAKE_COMMAND} -DYVO_LIBRARY_ROOT=${root} -P ${check}
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(code ${result} PARENT_SCOPE)
  # Line breaks and runs of blanks as one blank; semicolons kept out of lists.
  string(REGEX REPLACE "[ \t\r\n]+" " " flat "${out}${err}")
  string(REPLACE ";" "," flat "${flat}")
  set(output "${flat}" PARENT_SCOPE)
endfunction()

# Each case: a name | the file under query/ | its include line | "pass", or
# the text the refusal must carry (the file and the include it names).
set(cases
  "climbs one layer|find/probe.hpp|#include \"query/prepare/prerequest_probe.hpp\"|The query folder 'find' includes 'prepare', which stands above it: library/query/find/probe.hpp: #include \"query/prepare/prerequest_probe.hpp\""
  "climbs from the bottom to the top|statement/probe.hpp|#include \"query/runner/runner.hpp\"|The query folder 'statement' includes 'runner', which stands above it: library/query/statement/probe.hpp: #include \"query/runner/runner.hpp\""
  "climbs from a source file|executors/probe.cpp|  #  include <query/finalize/finalize_results.hpp>|The query folder 'executors' includes 'finalize', which stands above it: library/query/executors/probe.cpp: #  include <query/finalize/finalize_results.hpp>"
  "reaches across its own layer|select/probe.cpp|#include \"query/finance/market_data.hpp\"|The query folder 'select' includes 'finance', which stands beside it, on its own layer: library/query/select/probe.cpp: #include \"query/finance/market_data.hpp\""
  "a folder on no layer|misc/probe.cpp|#include \"query/statement/prerequest.hpp\"|The query folder library/query/misc/ stands on no layer"
  "includes a lower layer|runner/probe.cpp|#include \"query/statement/prerequest.hpp\"|pass"
  "includes its own folder|prepare/probe.cpp|#include \"query/prepare/pipeline.hpp\"|pass"
  "includes another area|statement/probe.hpp|#include \"util/buffer.hpp\"|pass"
  "names a layer in a comment only|statement/probe.hpp|// #include \"query/runner/runner.hpp\"|pass")

set(failures)
set(index 0)
foreach(entry IN LISTS cases)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 name)
  list(GET fields 1 file)
  list(GET fields 2 line)
  list(GET fields 3 expected)
  string(REGEX REPLACE "[ \t]+" " " expected "${expected}")
  set(root ${YVO_SCRATCH_DIR}/case_${index}/library)
  file(REMOVE_RECURSE ${YVO_SCRATCH_DIR}/case_${index})
  file(WRITE ${root}/query/${file} "#pragma once\n\n${line}\n")
  run_check(${root})
  if(expected STREQUAL "pass")
    if(NOT code EQUAL 0)
      list(APPEND failures "${name}: refused: ${output}")
    endif()
  else()
    string(FIND "${output}" "${expected}" at)
    if(code EQUAL 0)
      list(APPEND failures "${name}: accepted")
    elseif(at EQUAL -1)
      list(APPEND failures "${name}: refused without '${expected}': ${output}")
    endif()
  endif()
  math(EXPR index "${index} + 1")
endforeach()

run_check(${YVO_SOURCE_DIR}/library)
if(NOT code EQUAL 0)
  list(APPEND failures "the library's own tree: refused: ${output}")
endif()

if(failures)
  list(JOIN failures "\n  " failures)
  message(FATAL_ERROR "query layering check:\n  ${failures}")
endif()
message(STATUS "query layering check: ${index} scratch trees and the library's own tree as expected")
