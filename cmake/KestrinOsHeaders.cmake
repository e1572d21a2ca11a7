# The configure-time check that keeps the operating system behind platform/: no source or header of
# another module (cmake/KestrinLayers.cmake) includes a header of the system's own interfaces. The
# files read are every module's (kestrin_module_files: its libraries', its programs' and its tools',
# tests aside); platform/ and the layer of tools, test helpers and benchmarks are not read, nor fuzz/,
# which lies in no module.

# The includes refused: the system's interfaces that platform/ wraps (files, descriptors, sockets,
# polls, signals, modules, the system log), not the C and C++ standard headers.
set(KESTRIN_OS_HEADER_REGEX
    "^[ \t]*#[ \t]*include[ \t]*<((unistd|fcntl|dlfcn|poll|netdb|signal|syslog)\\.h|sys/|arpa/|netinet/)")

# The modules whose files may include them: the operating-system layer itself, and the layer of
# tools, test helpers and benchmarks (programs that drive the system from outside).
set(KESTRIN_OS_HEADER_MODULES "platform" "tools" "testsupport" "bench")

# Refuses the configuration when a source or header of a module other than platform/ includes an
# operating-system header, naming the file.
function(kestrin_check_os_headers)
  string(REPLACE "|" ";" modules "${KESTRIN_LAYERS}")
  set(files)
  foreach(module ${modules})
    if(NOT module IN_LIST KESTRIN_OS_HEADER_MODULES)
      kestrin_module_files("${module}" found)
      list(APPEND files ${found})
    endif()
  endforeach()

  set(faults)
  foreach(file ${files})
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${file})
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
