# Compiler settings shared by every target: warnings, sanitizers, ccache.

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
