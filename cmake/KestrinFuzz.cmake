# Fuzz targets: when clang is available, the fuzz/ project is built with libFuzzer as an external
# project and every fuzzer runs a bounded number of iterations as a CTest test. Without clang they are
# skipped.
include(ExternalProject)

set(KESTRIN_FUZZ_RUNS 20000 CACHE STRING "Iterations per fuzz target in the test run")
find_program(KESTRIN_CLANGXX NAMES clang++ clang++-14)
find_program(KESTRIN_CLANG NAMES clang clang-14)

function(kestrin_fuzz_setup)
  if(NOT KESTRIN_TESTS OR KESTRIN_TSAN)
    return()
  endif()
  if(NOT KESTRIN_CLANGXX OR NOT KESTRIN_CLANG)
    message(STATUS "clang not found: fuzz targets skipped")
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
  ExternalProject_Add(kestrin_fuzzers
    SOURCE_DIR ${PROJECT_SOURCE_DIR}/fuzz
    BINARY_DIR ${bin}
    CMAKE_GENERATOR Ninja
    CMAKE_ARGS -DCMAKE_CXX_COMPILER=${KESTRIN_CLANGXX} -DCMAKE_C_COMPILER=${KESTRIN_CLANG}
               -DCMAKE_BUILD_TYPE=Debug ${launcher}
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
    add_test(NAME fuzz.${stem}
             COMMAND ${bin}/${stem} -runs=${KESTRIN_FUZZ_RUNS} -seed=1 -max_len=4096 -rss_limit_mb=1024 ${corpus})
  endforeach()
endfunction()
