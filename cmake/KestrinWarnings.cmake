# The warnings every target of the project is built with; the main build and the fuzz build share them.
# KESTRIN_WERROR turns them into errors (on for `make test` and CI).

option(KESTRIN_WERROR "Treat compiler warnings as errors" OFF)
set(KESTRIN_WARNING_FLAGS -Wall -Wextra -Wpedantic)
if(KESTRIN_WERROR)
  list(APPEND KESTRIN_WARNING_FLAGS -Werror)
endif()
