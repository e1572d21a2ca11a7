# The configure-time check that keeps the operating system behind platform/: no source or header of
# another module (cmake/KestrinLayers.cmake) includes a header of the system's own interfaces, or makes
# one of the system calls that platform/ answers for (its clocks, its files, its thread ids, its process
# facts). The files read are every module's (kestrin_module_files: its libraries', its programs' and its
# tools', tests aside); platform/ and the layer of tools, test helpers and benchmarks are not read, nor
# fuzz/, which lies in no module.

# The includes refused: the system's interfaces that platform/ wraps (files, descriptors, folders'
# entries, sockets, polls, signals, threads and their processors, modules, the system log), not the C
# and C++ standard headers.
set(KESTRIN_OS_HEADER_REGEX
    "^[ \t]*#[ \t]*include[ \t]*<((unistd|fcntl|dlfcn|poll|netdb|signal|syslog|pthread|sched|dirent)\\.h|sys/|arpa/|netinet/)")

# The modules whose files may include them: the operating-system layer itself, and the layer of
# tools, test helpers and benchmarks (programs that drive the system from outside).
set(KESTRIN_OS_HEADER_MODULES "platform" "tools" "testsupport" "bench")

# The calls refused, in the lines that are not comments: reads of the clocks (Platform::WallClockNow,
# MonotonicMilliseconds, MonotonicNanoseconds), files opened by name through the C or C++ library
# (Platform::FileHandle, LogFile, ReadWholeFile, ReplaceFile: the file-fault hook reaches those), thread ids
# (Platform::CurrentThreadId), the process's facts under /proc, the saved register state of a thread, the
# allocator's own interface, and folders read entry by entry.
set(KESTRIN_OS_CALL_REGEX
    "(_clock::now|(std)?::time\\(|[^a-zA-Z0-9_.>:]time\\((nullptr|NULL|0)\\)|clock_gettime|gettimeofday|fopen|std::(i|o)?fstream|#[ \t]*include[ \t]*<(fstream|ucontext\\.h|malloc\\.h)>|gettid|\"/proc/|getcontext|[^a-zA-Z0-9_]f?opendir\\(|[^a-zA-Z0-9_]readdir)")
# And the calls that make, remove, rename or change files and folders (Platform::MakeFolders,
# RemoveFile, MoveFile, TemporaryFile::SetRights), those of std::filesystem and those of the C library;
# std::remove of a range (the algorithm, whose arguments hold commas) is not one of them. (A second
# expression: CMake's take at most nine groups.)
set(KESTRIN_OS_FILE_CHANGE_REGEX
    "((filesystem|fs)::(create_directory|create_directories|remove|remove_all|rename|permissions|resize_file|copy|copy_file|copy_symlink|create_hard_link|create_symlink|create_directory_symlink)\\(|std::remove\\(([a-zA-Z0-9_.:/\"]|\\(\\)|->)*\\)|std::rename\\(|[^a-zA-Z0-9_.>:\"](remove|rename|unlink|unlinkat|rmdir|mkdir|chmod|fchmod|truncate|ftruncate)\\()")

# The first line of the file that makes a refused call outside a comment, into `out`; empty when none.
function(kestrin_first_os_call file out)
  set(${out} "" PARENT_SCOPE)
  # A quick look first; the lines of a file that holds a match are then read whole (a ';' would split a
  # line read as a list element).
  file(STRINGS "${file}" found REGEX "${KESTRIN_OS_CALL_REGEX}")
  file(STRINGS "${file}" changes REGEX "${KESTRIN_OS_FILE_CHANGE_REGEX}")
  if(NOT found AND NOT changes)
    return()
  endif()
  file(READ "${file}" text)
  string(REPLACE ";" "," text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  foreach(line ${lines})
    if((line MATCHES "${KESTRIN_OS_CALL_REGEX}" OR line MATCHES "${KESTRIN_OS_FILE_CHANGE_REGEX}")
       AND NOT line MATCHES "^[ \t]*(//|/\\*|\\*)")
      string(STRIP "${line}" line)
      set(${out} "${line}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
endfunction()

# Refuses the configuration when a source or header of a module other than platform/ includes an
# operating-system header or makes one of the calls above, naming the file.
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
  set(calls)
  foreach(file ${files})
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${file})
    file(STRINGS "${file}" lines REGEX "${KESTRIN_OS_HEADER_REGEX}")
    if(lines)
      list(GET lines 0 first)
      string(STRIP "${first}" first)
      list(APPEND faults "  ${rel}: ${first}\n")
    endif()
    kestrin_first_os_call("${file}" call)
    if(NOT call STREQUAL "")
      list(APPEND calls "  ${rel}: ${call}\n")
    endif()
  endforeach()
  if(faults)
    string(REPLACE ";" "" faults "${faults}")
    message(FATAL_ERROR "Only platform/ includes operating-system headers (cmake/KestrinOsHeaders.cmake):\n"
                        "${faults}")
  endif()
  if(calls)
    string(REPLACE ";" "" calls "${calls}")
    message(FATAL_ERROR "Only platform/ reads the clocks, opens files by name, asks for thread ids, reads "
                        "/proc, takes a thread's registers, asks the allocator, reads folders or makes, "
                        "removes, renames or changes files and folders (cmake/KestrinOsHeaders.cmake):\n"
                        "${calls}")
  endif()
endfunction()
