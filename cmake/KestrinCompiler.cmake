# Compiler settings shared by every target: warnings, sanitizers, debug information, linker, ccache.

find_program(KESTRIN_CCACHE ccache)
if(KESTRIN_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${KESTRIN_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${KESTRIN_CCACHE})
endif()

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "Build type" FORCE)
endif()
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O2 -g1")
set(CMAKE_CXX_FLAGS_RELEASE "-O2")

# The sanitized test build keeps line tables only: a sanitizer report and a stack trace still name file
# and line, and objects and programs are several times smaller and quicker to write and link.
# KESTRIN_DEBUG_INFO=full brings back variables and types for a debugger.
set(KESTRIN_DEBUG_INFO "lines" CACHE STRING "Debug information of Debug builds: lines or full")
set_property(CACHE KESTRIN_DEBUG_INFO PROPERTY STRINGS lines full)
if(KESTRIN_DEBUG_INFO STREQUAL "lines")
  set(CMAKE_C_FLAGS_DEBUG "-g1")
  set(CMAKE_CXX_FLAGS_DEBUG "-g1")
elseif(NOT KESTRIN_DEBUG_INFO STREQUAL "full")
  message(FATAL_ERROR "KESTRIN_DEBUG_INFO is '${KESTRIN_DEBUG_INFO}': lines or full")
endif()

# lld links the large sanitized test programs several times faster than the default linker
# (scripts/install-deps installs it); without it the default linker is used.
find_program(KESTRIN_LLD ld.lld)
if(KESTRIN_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# A multiply and an add stay two roundings: the data log's exact number formatting reasons about each
# product's rounding, which a fused multiply-add (where a target has one) would change.
add_compile_options(-ffp-contract=off)

include(KestrinWarnings)
add_library(kestrin_warnings INTERFACE)
target_compile_options(kestrin_warnings INTERFACE ${KESTRIN_WARNING_FLAGS})

option(KESTRIN_TSAN "Build with ThreadSanitizer (instead of ASan/UBSan)" OFF)
if(KESTRIN_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(KESTRIN_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
