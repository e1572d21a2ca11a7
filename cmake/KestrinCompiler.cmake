# Compiler settings shared by every target: warnings, sanitizers, debug information, linker, ccache.

find_program(KESTRIN_CCACHE ccache)
if(KESTRIN_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${KESTRIN_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${KESTRIN_CCACHE})
endif()

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "Build type" FORCE)
endif()
# The shipped program (make build, make demo: RelWithDebInfo) is optimised and keeps its line tables, so
# that its crash and exception reports name the source file and line of each of its frames. Release
# (the benchmarks) has no debug information.
set(KESTRIN_SHIPPED_FLAGS -O2 -g1)
string(JOIN " " CMAKE_CXX_FLAGS_RELWITHDEBINFO ${KESTRIN_SHIPPED_FLAGS})
string(JOIN " " CMAKE_C_FLAGS_RELWITHDEBINFO ${KESTRIN_SHIPPED_FLAGS})
set(CMAKE_CXX_FLAGS_RELEASE "-O2")

# Compiles the target's own sources as the shipped program's are, whatever the build type: its flags
# only, none of the build type's debug flags and none of the sanitizers' (the libraries it links keep
# theirs, so the link still brings their runtime). For a test of what the installed program does.
function(kestrin_shipped_compile target)
  get_target_property(options ${target} COMPILE_OPTIONS)
  if(options)
    list(FILTER options EXCLUDE REGEX "sanitize|omit-frame-pointer")
    set_property(TARGET ${target} PROPERTY COMPILE_OPTIONS ${options})
  endif()
  # -g0 first: the build type's own debug flags (those of Debug) count for nothing here.
  target_compile_options(${target} PRIVATE -g0 ${KESTRIN_SHIPPED_FLAGS})
endfunction()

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
