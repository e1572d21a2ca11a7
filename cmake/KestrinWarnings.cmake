# The warnings every target of the project is built with; the main build and the fuzz build share them.
# KESTRIN_WERROR turns them into errors (on for `make test` and CI).

option(KESTRIN_WERROR "Treat compiler warnings as errors" OFF)
set(KESTRIN_WARNING_FLAGS -Wall -Wextra -Wpedantic)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # GCC 12 at -O2 takes the XML nodes' destroying delete, and a benchmark's own operator delete over
  # malloc, for a mismatch with operator new; AddressSanitizer checks the real pairs at run time.
  list(APPEND KESTRIN_WARNING_FLAGS -Wno-mismatched-new-delete)
endif()
if(KESTRIN_WERROR)
  list(APPEND KESTRIN_WARNING_FLAGS -Werror)
endif()
