# The configure-time check that keeps the operating system behind platform/: no source of a layered
# library above it (cmake/KestrinLayers.cmake) includes a header of the system's own interfaces. The
# sources scanned are each library's listed sources and every header below its folder, tests aside;
# platform/ and the layer of tools, test helpers and benchmarks are not scanned.

# The includes refused: the system's interfaces that platform/ wraps (files, descriptors, sockets,
# polls, signals, modules, the system log), not the C and C++ standard headers.
set(KESTRIN_OS_HEADER_REGEX
    "^[ \t]*#[ \t]*include[ \t]*<((unistd|fcntl|dlfcn|poll|netdb|signal|syslog)\\.h|sys/|arpa/|netinet/)")

# The modules whose libraries may include them: the operating-system layer itself, and the layer of
# tools, test helpers and benchmarks (programs that drive the system from outside).
set(KESTRIN_OS_HEADER_MODULES "platform" "tools" "testsupport" "bench")

# Refuses the configuration when a layered library's source includes an operating-system header.
function(kestrin_check_os_headers)
  kestrin_collect_targets(${PROJECT_SOURCE_DIR} targets)
  set(files)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "LIBRARY$" OR type STREQUAL "INTERFACE_LIBRARY")
      continue()
    endif()
    kestrin_layer_of(${target} layer module)
    if(layer STREQUAL "" OR module IN_LIST KESTRIN_OS_HEADER_MODULES)
      continue()
    endif()
    get_target_property(dir ${target} SOURCE_DIR)
    get_target_property(sources ${target} SOURCES)
    foreach(source ${sources})
      if(source MATCHES "^\\$<" OR NOT source MATCHES "\\.(cpp|cc|c|h|hpp|def|inc)$")
        continue()
      endif()
      if(NOT IS_ABSOLUTE "${source}")
        set(source "${dir}/${source}")
      endif()
      list(APPEND files "${source}")
    endforeach()
    file(GLOB_RECURSE headers "${dir}/*.h")
    list(APPEND files ${headers})
  endforeach()
  list(REMOVE_DUPLICATES files)

  set(faults)
  foreach(file ${files})
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${file})
    if(rel MATCHES "(^|/)tests?/" OR rel MATCHES "^\\.\\." OR NOT EXISTS "${file}")
      continue()
    endif()
    file(STRINGS "${file}" lines REGEX "${KESTRIN_OS_HEADER_REGEX}")
    if(NOT lines)
      continue()
    endif()
    list(GET lines 0 first)
    string(STRIP "${first}" first)
    list(APPEND faults "  ${rel}: ${first}\n")
  endforeach()
  if(faults)
    string(REPLACE ";" "" faults "${faults}")
    message(FATAL_ERROR "Only platform/ includes operating-system headers (cmake/KestrinOsHeaders.cmake):\n"
                        "${faults}")
  endif()
endfunction()
