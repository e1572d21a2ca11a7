# Fuzz targets: when clang can build libFuzzer programs, the fuzz/ project is built as an external
# project and every fuzzer runs a bounded number of iterations as a CTest test. Without that toolchain
# the fuzzers are skipped with a message, or, with KESTRIN_REQUIRE_FUZZ (CI), the configuration fails.
include(ExternalProject)

set(KESTRIN_FUZZ_RUNS 20000 CACHE STRING "Iterations per fuzz target in the test run")
# A slow machine cuts a fuzzer's run short at this bound instead of running the job long.
set(KESTRIN_FUZZ_SECONDS 60 CACHE STRING "Most seconds per fuzz target in the test run")
set(KESTRIN_FUZZ_JOBS 0 CACHE STRING "Parallel jobs of the fuzz build (0: one per core)")
option(KESTRIN_REQUIRE_FUZZ "Fail the configuration when the fuzz targets cannot be built" OFF)
find_program(KESTRIN_CLANGXX NAMES clang++ clang++-14)
find_program(KESTRIN_CLANG NAMES clang clang-14)

# Longest input per fuzzer where the default is too short to reach a limit of the code under test.
set(KESTRIN_FUZZ_MAX_LEN 4096)
set(KESTRIN_FUZZ_MAX_LEN_HttpProxyAnswerFuzz 6144)
# A share of the runs (1 in N) where every input is a whole conversation (RSA steps before the block).
set(KESTRIN_FUZZ_RUNS_SHARE_LinkedPairFuzz 4)

# Whether clang links a libFuzzer program with the sanitizers (libclang-rt-14-dev). A success is kept
# for the compiler found; a failure is probed again at the next configuration.
function(kestrin_fuzz_toolchain_works result)
  if(KESTRIN_FUZZ_TOOLCHAIN_FOR STREQUAL KESTRIN_CLANGXX)
    set(${result} ON PARENT_SCOPE)
    return()
  endif()
  set(dir ${CMAKE_BINARY_DIR}/fuzz-probe)
  file(WRITE ${dir}/probe.cpp
       "#include <cstddef>\n#include <cstdint>\n"
       "extern \"C\" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }\n")
  execute_process(COMMAND ${KESTRIN_CLANGXX} -fsanitize=fuzzer,address,undefined probe.cpp -o probe
                  WORKING_DIRECTORY ${dir} RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE output)
  if(status EQUAL 0)
    set(KESTRIN_FUZZ_TOOLCHAIN_FOR ${KESTRIN_CLANGXX} CACHE INTERNAL "")
    set(${result} ON PARENT_SCOPE)
  else()
    message(STATUS "${KESTRIN_CLANGXX} cannot link a libFuzzer program (${status}):\n${output}")
    set(${result} OFF PARENT_SCOPE)
  endif()
endfunction()

function(kestrin_fuzz_skip reason)
  if(KESTRIN_REQUIRE_FUZZ)
    message(FATAL_ERROR "${reason}: the fuzz targets cannot be built (scripts/install-deps installs clang "
                        "and libclang-rt-14-dev)")
  endif()
  message(STATUS "${reason}: fuzz targets skipped")
endfunction()

function(kestrin_fuzz_setup)
  if(NOT KESTRIN_TESTS OR KESTRIN_TSAN)
    return()
  endif()
  if(NOT KESTRIN_CLANGXX OR NOT KESTRIN_CLANG)
    kestrin_fuzz_skip("clang not found")
    return()
  endif()
  kestrin_fuzz_toolchain_works(works)
  if(NOT works)
    kestrin_fuzz_skip("libFuzzer not available")
    return()
  endif()
  set(bin ${CMAKE_BINARY_DIR}/fuzz-build)
  file(GLOB_RECURSE fuzzers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/fuzz/*Fuzz.cpp)
  if(NOT fuzzers)
    return()
  endif()
  set(launcher)
  if(KESTRIN_CCACHE)
    set(launcher -DCMAKE_CXX_COMPILER_LAUNCHER=${KESTRIN_CCACHE} -DCMAKE_C_COMPILER_LAUNCHER=${KESTRIN_CCACHE})
  endif()
  set(jobs ${KESTRIN_FUZZ_JOBS})
  if(NOT jobs GREATER 0)
    cmake_host_system_information(RESULT jobs QUERY NUMBER_OF_LOGICAL_CORES)
  endif()
  ExternalProject_Add(kestrin_fuzzers
    SOURCE_DIR ${PROJECT_SOURCE_DIR}/fuzz
    BINARY_DIR ${bin}
    CMAKE_GENERATOR Ninja
    CMAKE_ARGS -DCMAKE_CXX_COMPILER=${KESTRIN_CLANGXX} -DCMAKE_C_COMPILER=${KESTRIN_CLANG}
               -DCMAKE_BUILD_TYPE=Debug -DKESTRIN_WERROR=${KESTRIN_WERROR}
               -DKESTRIN_UNITY_BATCH=${KESTRIN_UNITY_BATCH} ${launcher}
    BUILD_COMMAND ${CMAKE_COMMAND} --build ${bin} -j ${jobs}
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    USES_TERMINAL_BUILD ON)
  foreach(src ${fuzzers})
    get_filename_component(stem ${src} NAME_WE)
    get_filename_component(dir ${src} DIRECTORY)
    # New inputs go to a folder of the build, never into the seed corpus of the tree.
    set(work ${CMAKE_BINARY_DIR}/fuzz-corpus/${stem})
    file(MAKE_DIRECTORY ${work})
    set(corpus ${work})
    if(EXISTS ${dir}/corpus/${stem})
      list(APPEND corpus ${dir}/corpus/${stem})
    endif()
    set(max_len ${KESTRIN_FUZZ_MAX_LEN})
    if(DEFINED KESTRIN_FUZZ_MAX_LEN_${stem})
      set(max_len ${KESTRIN_FUZZ_MAX_LEN_${stem}})
    endif()
    set(runs ${KESTRIN_FUZZ_RUNS})
    if(DEFINED KESTRIN_FUZZ_RUNS_SHARE_${stem})
      math(EXPR runs "(${runs} + ${KESTRIN_FUZZ_RUNS_SHARE_${stem}} - 1) / ${KESTRIN_FUZZ_RUNS_SHARE_${stem}}")
    endif()
    add_test(NAME fuzz.${stem}
             COMMAND ${bin}/${stem} -runs=${runs} -max_total_time=${KESTRIN_FUZZ_SECONDS} -seed=1 -max_len=${max_len} -rss_limit_mb=1024
                     ${corpus})
  endforeach()
endfunction()
