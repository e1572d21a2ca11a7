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

# Sources that still include one, each with the reason it has not moved yet. Paths from the top of the
# tree. Every entry names what is left to move; one that no longer includes such a header is refused
# as well, so that the list only shrinks.
set(KESTRIN_OS_HEADER_ALLOWED
    # The transport's address families, settings and proxy dialogs: another change splits these files.
    "network/xw_link/src/Api.cpp"
    "network/xw_link/src/Lifecycle.cpp"
    "network/xw_link/src/Proxy.cpp"
    "network/xw_link/src/ProxyDialogs.cpp"
    "network/xw_link/src/ProxySettingsFile.cpp"
    "network/xw_link/src/Settings.cpp")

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
  set(found)
  foreach(file ${files})
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${file})
    if(rel MATCHES "(^|/)tests?/" OR rel MATCHES "^\\.\\." OR NOT EXISTS "${file}")
      continue()
    endif()
    file(STRINGS "${file}" lines REGEX "${KESTRIN_OS_HEADER_REGEX}")
    if(NOT lines)
      continue()
    endif()
    list(APPEND found ${rel})
    if(rel IN_LIST KESTRIN_OS_HEADER_ALLOWED)
      continue()
    endif()
    list(GET lines 0 first)
    string(STRIP "${first}" first)
    list(APPEND faults "  ${rel}: ${first}\n")
  endforeach()
  foreach(allowed ${KESTRIN_OS_HEADER_ALLOWED})
    if(NOT allowed IN_LIST found)
      list(APPEND faults "  ${allowed}: allowed, but it includes none any more (drop it from the list)\n")
    endif()
  endforeach()
  if(faults)
    string(REPLACE ";" "" faults "${faults}")
    message(FATAL_ERROR "Only platform/ includes operating-system headers (cmake/KestrinOsHeaders.cmake):\n"
                        "${faults}")
  endif()
endfunction()
