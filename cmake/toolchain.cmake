# Compiler launcher, linker and warning flags shared by every target.

# A launcher given on the command line (scripts/build-cost) wins over ccache.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

find_program(MOLD_PROGRAM mold)
if(MOLD_PROGRAM)
  add_link_options(-fuse-ld=mold)
endif()

add_compile_options(-Wall -Wextra -fno-omit-frame-pointer)
# A warning in the project's own sources fails the build of the trees that
# scripts/build makes (CI's sanitizer tree among them), so that none lands;
# the outside libraries' headers are system headers, and warn nothing.
option(YVO_WARNINGS_AS_ERRORS "Turn every compiler warning in the project's sources into an error" OFF)
if(YVO_WARNINGS_AS_ERRORS)
  add_compile_options(-Werror)
endif()
# g++ 12 warns on valid std::variant/std::optional code at -O2.
add_compile_options($<$<COMPILE_LANG_AND_ID:CXX,GNU>:-Wno-maybe-uninitialized>)
# g++ 12 at -O2 takes a string built or moved inline for one of its short
# strings and warns that a copy runs past it or reads past it (in
# std::char_traits::copy), where whether it does depends on what else a
# unity batch inlines; the sanitizer tree checks every access at run time
# instead.
add_compile_options(
  "$<$<AND:$<COMPILE_LANG_AND_ID:CXX,GNU>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>>:-Wno-array-bounds;-Wno-stringop-overread;-Wno-stringop-overflow;-Wno-restrict>")
# A unity batch includes its sources, so g++ takes each one's unnamed
# namespace for a header's and warns where a class of external linkage uses
# a type from it; compiled alone, a source draws no such warning.
if(YVO_UNITY_BUILD)
  add_compile_options($<$<COMPILE_LANG_AND_ID:CXX,GNU>:-Wno-subobject-linkage>)
endif()

if(YVO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined)
  # Each checked access calls the runtime instead of testing its shadow
  # bytes inline: the same checks in less code, 6 to 12 % less compile time
  # for a little more run time.
  add_compile_options($<$<CXX_COMPILER_ID:GNU>:--param=asan-instrumentation-with-call-threshold=0>)
  # g++ collects its garbage from a heap of 128 MB on, again and again while
  # a batch grows to its 1.5 to 3 GB, and the collector took 6 to 8 % of a
  # batch's compile time; from 1 GB on it collects a few times at most, for
  # about 200 MB more at the peak (query_results' largest batch: 3.1 GB
  # instead of 2.9; within the 4 GB per compiler that scripts/build plans for).
  add_compile_options($<$<COMPILE_LANG_AND_ID:CXX,GNU>:--param=ggc-min-heapsize=1048576>)
  add_link_options(-fsanitize=address,undefined)
  # The sanitizers' descriptors make every binary of this tree hundreds of
  # megabytes: compressed line tables take a third off that, and
  # thin archives keep the objects once instead of twice.
  add_link_options(-Wl,--compress-debug-sections=zlib)
  # The test binaries' own code (fixtures, assertions, tables of cases) skips
  # UBSan's checks of pointers (null, alignment, arithmetic, object size,
  # dynamic type): they guard each access of every inlined helper, and cost a
  # third of a test batch's compile time. It also leaves its locals unpoisoned
  # when their scope ends: each assertion opens scopes of its own, and that
  # costs another 11 to 28 % of a test batch. ASan still checks every access
  # there, and the library and the test node keep every check.
  set(YVO_TEST_SANITIZE_OPTIONS -fno-sanitize=null,alignment,pointer-overflow,object-size,vptr
      -fno-sanitize-address-use-after-scope)
  set(CMAKE_C_ARCHIVE_CREATE "<CMAKE_AR> qcT <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_C_ARCHIVE_APPEND "<CMAKE_AR> qT <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_CXX_ARCHIVE_CREATE "<CMAKE_AR> qcT <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_CXX_ARCHIVE_APPEND "<CMAKE_AR> qT <TARGET> <LINK_FLAGS> <OBJECTS>")
endif()

# The ThreadSanitizer tree (scripts/tsan); it cannot be combined with the
# AddressSanitizer tree.
#
# -Wno-tsan: the compiler warns at every std::atomic_thread_fence, which the
# sanitizer does not see. The only fences left are Asio's fenced blocks
# around a handler's upcall, and no hand-off between threads rests on them:
# a handler reaches another thread only through the scheduler's queue, a
# socket's or timer's operation through the reactor's, a strand's handler
# through the strand's, and each of those is guarded by a mutex the
# sanitizer sees (the event loops are made with a thread count as their
# concurrency hint, which keeps every lock). The fences order either the end
# of an upcall, before the runner takes that mutex again, or a handler run
# at once on the thread already inside that loop or strand. The library's
# own hand-offs by a fence (a block lent out, written again once its holders
# let go) tell the sanitizer of both edges in that tree
# (util/shared_for_reuse.hpp), as those to the task scheduler do
# (util/scheduler_handoff.hpp).
if(YVO_TSAN)
  add_compile_options(-fsanitize=thread -Wno-tsan)
  add_link_options(-fsanitize=thread)
endif()

# The fuzz tree (clang): every library is instrumented for coverage; the
# targets add libFuzzer's main (tests/fuzz). clang ignores the GCC target
# pragma of the vector kernels, so the whole tree is built for the library's
# processor level (x86-64-v3: AVX2, FMA, BMI2) instead.
if(YVO_BUILD_FUZZ)
  add_compile_options(-march=x86-64-v3 -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined)
  # As in the sanitizer tree: ASan's checks as calls, 8 % less compile time.
  add_compile_options("SHELL:-mllvm -asan-instrumentation-with-call-threshold=0")
  add_link_options(-fsanitize=address,undefined)
endif()
