# Every outside library the build links, as imported targets.

find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
set(Boost_NO_WARN_NEW_VERSIONS ON)
find_package(Boost 1.81 EXACT REQUIRED COMPONENTS json system filesystem regex program_options container)
find_package(TBB REQUIRED)
find_package(fmt REQUIRED)
find_package(absl REQUIRED)
find_package(range-v3 REQUIRED)
find_package(tl-expected REQUIRED)
find_package(FastFloat QUIET)

pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(LZ4 REQUIRED IMPORTED_TARGET liblz4)
pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)
pkg_check_modules(XXHASH REQUIRED IMPORTED_TARGET libxxhash)
# Page codecs of the Parquet module.
pkg_check_modules(SNAPPY REQUIRED IMPORTED_TARGET snappy)
pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET zlib)
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)

find_library(STREAMVBYTE_LIBRARY streamvbyte REQUIRED)
find_path(STREAMVBYTE_INCLUDE_DIR streamvbyte.h REQUIRED)
add_library(yvo_dep_streamvbyte INTERFACE)
target_link_libraries(yvo_dep_streamvbyte INTERFACE ${STREAMVBYTE_LIBRARY})
target_include_directories(yvo_dep_streamvbyte SYSTEM INTERFACE ${STREAMVBYTE_INCLUDE_DIR})
add_library(yvo::streamvbyte ALIAS yvo_dep_streamvbyte)

# The date library: its calendar part is header-only, but its time-zone part
# (tz.h) is compiled code, Debian's libdate-tz, built to read the system's
# zoneinfo files (tzdata) and so used with USE_OS_TZDB=1. Its CMake package
# brings both the library and the definitions it was compiled with.
find_package(date CONFIG REQUIRED)
add_library(yvo_dep_date INTERFACE)
target_link_libraries(yvo_dep_date INTERFACE date::date-tz)
add_library(yvo::date ALIAS yvo_dep_date)

find_path(UTFCPP_INCLUDE_DIR NAMES utf8.h PATH_SUFFIXES utf8cpp REQUIRED)
add_library(yvo_dep_utfcpp INTERFACE)
target_include_directories(yvo_dep_utfcpp SYSTEM INTERFACE ${UTFCPP_INCLUDE_DIR})
add_library(yvo::utfcpp ALIAS yvo_dep_utfcpp)

find_path(FAST_FLOAT_INCLUDE_DIR fast_float/fast_float.h REQUIRED)
add_library(yvo_dep_fast_float INTERFACE)
target_include_directories(yvo_dep_fast_float SYSTEM INTERFACE ${FAST_FLOAT_INCLUDE_DIR})
add_library(yvo::fast_float ALIAS yvo_dep_fast_float)
