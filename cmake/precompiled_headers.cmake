# The outside headers nearly every batch of the library and of the tests
# parses (the standard library, Boost.Asio and Boost.System, oneTBB, fmt, ...),
# compiled once per tree instead of once per batch. One owner target
# precompiles them for the library's areas and one for the test binaries: a
# precompiled header serves only compilations with its own macros and its
# own -fPIC or -fPIE, and each owner takes the flags of the targets that
# reuse it from the same imported targets. A compilation whose flags differ
# anyway parses the headers as text (-Winvalid-pch says so), never wrongly.
#
#   yvo_use_library_headers(<target>)   an area of the library (-fPIC)
#   yvo_use_test_headers(<target>)      a test binary (-fPIE, with GoogleTest)
#   yvo_use_bench_headers(<target>)     a benchmark program (-fPIE, with Google Benchmark)

set(YVO_PRECOMPILED_HEADERS
  <algorithm> <array> <atomic> <bit> <charconv> <chrono> <cmath> <compare> <concepts>
  <cstddef> <cstdint> <cstring> <deque> <exception> <filesystem> <functional> <iterator>
  <limits> <map> <memory> <mutex> <numeric> <optional> <set> <shared_mutex> <span>
  <stdexcept> <string> <string_view> <thread> <tuple> <type_traits> <unordered_map>
  <utility> <variant> <vector>
  <boost/asio/buffer.hpp> <boost/asio/ip/tcp.hpp>
  <boost/container/flat_map.hpp> <boost/container/flat_set.hpp> <boost/container/small_vector.hpp>
  <boost/fusion/include/adapt_struct.hpp> <boost/system/error_code.hpp>
  <boost/unordered/unordered_flat_map.hpp> <boost/unordered/unordered_flat_set.hpp>
  <fmt/format.h> <tbb/scalable_allocator.h> <tl/expected.hpp>)

# The imported targets whose usage requirements (macros, system include
# folders) every area and test binary carries.
set(YVO_PRECOMPILED_HEADER_DEPS
  yvo::date Boost::system Boost::container Boost::headers TBB::tbb fmt::fmt tl::expected yvo::utfcpp)

set(YVO_PRECOMPILED_HEADER_SOURCE ${PROJECT_BINARY_DIR}/precompiled_headers.cpp)
file(CONFIGURE OUTPUT ${YVO_PRECOMPILED_HEADER_SOURCE} CONTENT "// The owner of a precompiled header compiles nothing of its own.\n")

add_library(yvo_library_headers OBJECT ${YVO_PRECOMPILED_HEADER_SOURCE})
target_link_libraries(yvo_library_headers PRIVATE ${YVO_PRECOMPILED_HEADER_DEPS})
target_precompile_headers(yvo_library_headers PRIVATE ${YVO_PRECOMPILED_HEADERS})

if(YVO_BUILD_TESTS)
  find_package(GTest REQUIRED)
  add_library(yvo_test_headers OBJECT ${YVO_PRECOMPILED_HEADER_SOURCE})
  # Test binaries are position-independent executables.
  set_target_properties(yvo_test_headers PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  target_compile_options(yvo_test_headers PRIVATE -fPIE ${YVO_TEST_SANITIZE_OPTIONS})
  target_link_libraries(yvo_test_headers PRIVATE ${YVO_PRECOMPILED_HEADER_DEPS} GTest::gtest GTest::gmock)
  target_precompile_headers(yvo_test_headers PRIVATE ${YVO_PRECOMPILED_HEADERS} <gtest/gtest.h> <gmock/gmock.h>)
endif()

# Benchmark programs are harnesses too: their own code drops the checks the
# test binaries drop (cmake/toolchain.cmake).
if(YVO_BUILD_BENCH OR YVO_BENCH_IN_ONE)
  find_package(benchmark REQUIRED)
  add_library(yvo_bench_headers OBJECT ${YVO_PRECOMPILED_HEADER_SOURCE})
  set_target_properties(yvo_bench_headers PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  target_compile_options(yvo_bench_headers PRIVATE -fPIE ${YVO_TEST_SANITIZE_OPTIONS})
  target_link_libraries(yvo_bench_headers PRIVATE ${YVO_PRECOMPILED_HEADER_DEPS} benchmark::benchmark)
  target_precompile_headers(yvo_bench_headers PRIVATE ${YVO_PRECOMPILED_HEADERS} <benchmark/benchmark.h>)
endif()

function(yvo_use_library_headers target)
  target_precompile_headers(${target} REUSE_FROM yvo_library_headers)
endfunction()

function(yvo_use_test_headers target)
  target_precompile_headers(${target} REUSE_FROM yvo_test_headers)
endfunction()

function(yvo_use_bench_headers target)
  target_compile_options(${target} PRIVATE ${YVO_TEST_SANITIZE_OPTIONS})
  target_precompile_headers(${target} REUSE_FROM yvo_bench_headers)
endfunction()
