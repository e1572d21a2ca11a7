# The layer check's own test (cmake -P): configures small trees laid out as the project is, with the
# project's layer lists (cmake/KestrinLayers.cmake) and its operating-system header check
# (cmake/KestrinOsHeaders.cmake), and fails unless the checks accept the allowed directions and refuse
# each wrong one, naming it.
#
#   cmake -DKESTRIN_SOURCE=<project folder> -DWORK=<scratch folder> -DGENERATOR=<generator> -P KestrinLayersTest.cmake
cmake_minimum_required(VERSION 3.25)
foreach(variable KESTRIN_SOURCE WORK GENERATOR)
  if(NOT ${variable})
    message(FATAL_ERROR "KestrinLayersTest: ${variable} is not given")
  endif()
endforeach()

# The tree every case starts from: the platform layer below the kernel library below the gate library,
# each with public headers; a header of each gate folder, the gate's loaders including a kernel-object
# header, and a private header of the same name in both gate folders, each folder including its own. The
# gate's code (a library of sources that are not compiled, so that the tree needs no compiler) includes
# the kernel's header, which includes the platform's. The platform layer's source, a gate test's header,
# a tool's source and a test helper include operating-system headers and read the clock or open files by
# name; the gate's code includes none and makes no such call but in a comment.
set(base_files
    "CMakeLists.txt"
    "cmake_minimum_required(VERSION 3.25)\nproject(layers_check NONE)\ninclude(${KESTRIN_SOURCE}/cmake/KestrinLayers.cmake)\ninclude(${KESTRIN_SOURCE}/cmake/KestrinOsHeaders.cmake)\nfunction(uncompiled_library name)\n  add_library(\${name} OBJECT \${ARGN})\n  set_source_files_properties(\${ARGN} PROPERTIES HEADER_FILE_ONLY ON)\n  set_target_properties(\${name} PROPERTIES LINKER_LANGUAGE NONE)\nendfunction()\nadd_subdirectory(platform)\nadd_subdirectory(TARVEX)\nadd_subdirectory(gate)\nkestrin_check_layers()\nkestrin_check_os_headers()\n"
    "platform/CMakeLists.txt" "uncompiled_library(kestrin_platform src/Files.cpp)\ntarget_include_directories(kestrin_platform PUBLIC \${CMAKE_CURRENT_SOURCE_DIR}/include)\n"
    "platform/include/platform/Files.h" "#pragma once\n"
    "platform/src/Files.cpp" "#include <fcntl.h>\n#include <unistd.h>\n#include <fstream>\nauto t = std::time(nullptr)\n"
    "TARVEX/CMakeLists.txt" "add_library(tarvex INTERFACE)\ntarget_include_directories(tarvex INTERFACE \${CMAKE_CURRENT_SOURCE_DIR}/include)\ntarget_link_libraries(tarvex INTERFACE kestrin_platform)\n"
    "TARVEX/include/Tarvex/Kernel.h" "#pragma once\n#include \"platform/Files.h\"\n"
    "gate/CMakeLists.txt" "add_library(kestrin_gate INTERFACE)\ntarget_link_libraries(kestrin_gate INTERFACE tarvex)\nuncompiled_library(kestrin_gate_code Kestrin/src/Own.cpp Loaders/src/High.cpp)\ntarget_include_directories(kestrin_gate_code PUBLIC \${CMAKE_CURRENT_SOURCE_DIR}/Kestrin/include \${CMAKE_CURRENT_SOURCE_DIR}/Loaders/include)\ntarget_link_libraries(kestrin_gate_code PRIVATE tarvex)\n"
    "gate/Kestrin/tests/Peer.h" "#pragma once\n#include <sys/socket.h>\nstd::ifstream in(\"/proc/self/maps\")\n"
    "gate/Kestrin/include/Kestrin/Low.h" "#pragma once\n"
    "gate/Kestrin/src/Common.h" "#pragma once\n"
    "gate/Kestrin/src/Own.cpp" "#include \"Common.h\"\n#include \"Kestrin/Low.h\"\n#include \"Tarvex/Kernel.h\"\n#include \"platform/Files.h\"\n#include <string>\n// Not std::fopen: the file-fault hook would not see it.\nv.erase(std::remove(v.begin(), v.end(), 0), v.end())\nReport(\"rename(%s) failed\")\n"
    "gate/Loaders/include/Loaders/High.h" "#pragma once\n#include \"Kestrin/Low.h\"\n"
    "gate/Loaders/src/Common.h" "#pragma once\n"
    "gate/Loaders/src/Hidden.h" "#pragma once\n"
    "gate/Loaders/src/High.cpp" "#include \"Loaders/High.h\"\n#include \"Common.h\"\n#include \"Kestrin/Low.h\"\n"
    "tools/tsim/src/Simulator.cpp" "#include <sys/socket.h>\n#include \"Loaders/High.h\"\nauto t = std::chrono::steady_clock::now()\n"
    "testsupport/include/testsupport/Child.h" "#pragma once\n#include <unistd.h>\n")

set(failures)

# Configures the base tree with the case's files (path, content pairs) added or replaced; the
# configuration must succeed when `expected` is empty, else fail with an output holding it.
function(check_case name expected)
  set(tree ${WORK}/${name})
  file(REMOVE_RECURSE ${tree})
  set(files ${base_files} ${ARGN})
  while(files)
    list(POP_FRONT files path content)
    file(WRITE ${tree}/${path} "${content}")
  endwhile()
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${tree} -B ${tree}/build -G ${GENERATOR} RESULT_VARIABLE result
                  OUTPUT_VARIABLE output ERROR_VARIABLE output)
  string(REGEX REPLACE "[ \t\r\n]+" " " flat "${output}")
  if(expected STREQUAL "")
    if(NOT result EQUAL 0)
      list(APPEND failures "${name}: refused a tree it must accept:\n${output}")
    endif()
  elseif(result EQUAL 0)
    list(APPEND failures "${name}: accepted a tree it must refuse (${expected})")
  else()
    string(FIND "${flat}" "${expected}" at)
    if(at LESS 0)
      list(APPEND failures "${name}: refused, but without \"${expected}\":\n${output}")
    endif()
  endif()
  set(failures ${failures} PARENT_SCOPE)
endfunction()

check_case(allowed "")
check_case(include_of_a_higher_folder
           "gate/Kestrin/src/Up.cpp includes \"Loaders/High.h\" of gate/Loaders, which is above gate/Kestrin"
           "gate/Kestrin/src/Up.cpp" "#include \"Loaders/High.h\"\n")
check_case(private_header_of_a_higher_folder
           "gate/Kestrin/src/Up.cpp includes \"Hidden.h\" of gate/Loaders, which is above gate/Kestrin"
           "gate/Kestrin/src/Up.cpp" "#include \"Hidden.h\"\n")
check_case(relative_path_into_a_higher_folder
           "gate/Kestrin/include/Kestrin/Low.h includes \"../../../Loaders/src/Hidden.h\" of gate/Loaders"
           "gate/Kestrin/include/Kestrin/Low.h" "#pragma once\n#include \"../../../Loaders/src/Hidden.h\"\n")
# Floors inside a floor (TARVEX/Containers/<floor>/) whose headers share one include prefix
# ("Containers/"): the layers list (KESTRIN_FOLDER_LAYERS) makes them one chain with the folders around.
set(container_floors
    "TARVEX/Containers/Records/include/Containers/Data.h" "#pragma once\n"
    "TARVEX/Containers/Stores/include/Containers/Container.h" "#pragma once\n#include \"Containers/Data.h\"\n"
    "TARVEX/Containers/Stores/src/Container.cpp" "#include \"Containers/Container.h\"\n#include \"Containers/Data.h\"\n"
    "TARVEX/Schemes/include/Schemes/Creator.h" "#pragma once\n#include \"Containers/Container.h\"\n")
check_case(floors_of_one_include_prefix "" ${container_floors})
check_case(include_of_a_higher_floor_of_the_same_prefix
           "TARVEX/Containers/Records/include/Containers/Data.h includes \"Containers/Container.h\" of TARVEX/Containers/Stores, which is above TARVEX/Containers/Records"
           ${container_floors}
           "TARVEX/Containers/Records/include/Containers/Data.h" "#pragma once\n#include \"Containers/Container.h\"\n")
check_case(include_of_the_floor_above_the_floors
           "TARVEX/Containers/Stores/src/Container.cpp includes \"Schemes/Creator.h\" of TARVEX/Schemes, which is above TARVEX/Containers/Stores"
           ${container_floors} "TARVEX/Containers/Stores/src/Container.cpp" "#include \"Schemes/Creator.h\"\n")
check_case(header_of_a_higher_module
           "TARVEX/include/Tarvex/Kernel.h includes \"Kestrin/Low.h\" of gate, which is not below TARVEX"
           "TARVEX/include/Tarvex/Kernel.h" "#pragma once\n#include \"Kestrin/Low.h\"\n")
check_case(relative_path_into_a_higher_module
           "platform/src/Up.cpp includes \"../../TARVEX/include/Tarvex/Kernel.h\" of TARVEX, which is not below platform"
           "platform/src/Up.cpp" "#include \"../../TARVEX/include/Tarvex/Kernel.h\"\n")
check_case(link_of_a_higher_layer "tarvex (TARVEX) links kestrin_gate (gate), which is not below it"
           "TARVEX/CMakeLists.txt" "add_library(tarvex INTERFACE)\ntarget_link_libraries(tarvex INTERFACE kestrin_gate)\n")
check_case(os_header_in_a_source "gate/Kestrin/src/Own.cpp: #include <sys/socket.h>"
           "gate/Kestrin/src/Own.cpp" "#include \"Common.h\"\n#include <sys/socket.h>\n")
check_case(os_header_in_a_header "gate/Loaders/src/Hidden.h: #include <netinet/in.h>"
           "gate/Loaders/src/Hidden.h" "#pragma once\n#include <netinet/in.h>\n")
check_case(os_header_outside_the_libraries "gate/Kestrin/program/Main.cpp: #include <signal.h>"
           "gate/Kestrin/program/Main.cpp" "#include <signal.h>\n")
check_case(os_header_below_platform "common/include/common/Text.h: #include <poll.h>"
           "common/include/common/Text.h" "#pragma once\n#include <poll.h>\n")
check_case(clock_read_in_a_source "gate/Kestrin/src/Own.cpp: auto t = std::chrono::steady_clock::now()"
           "gate/Kestrin/src/Own.cpp" "#include \"Common.h\"\nauto t = std::chrono::steady_clock::now()\n")
check_case(wall_clock_read_in_a_header "TARVEX/include/Tarvex/Kernel.h: inline long Now() { return std::time(nullptr)"
           "TARVEX/include/Tarvex/Kernel.h" "#pragma once\ninline long Now() { return std::time(nullptr) }\n")
check_case(file_stream_on_a_path "gate/Loaders/src/Hidden.h: std::ifstream m_in"
           "gate/Loaders/src/Hidden.h" "#pragma once\n#include <string>\nstd::ifstream m_in\n")
check_case(proc_read "gate/Loaders/src/High.cpp: const char* maps = \"/proc/self/maps\""
           "gate/Loaders/src/High.cpp" "const char* maps = \"/proc/self/maps\"\n")
check_case(register_state "common/include/common/Text.h: #include <ucontext.h>"
           "common/include/common/Text.h" "#pragma once\n#include <ucontext.h>\n")
check_case(thread_header "gate/Kestrin/src/Own.cpp: #include <pthread.h>"
           "gate/Kestrin/src/Own.cpp" "#include \"Common.h\"\n#include <pthread.h>\n")
check_case(processor_header "gate/Loaders/src/Hidden.h: #include <sched.h>"
           "gate/Loaders/src/Hidden.h" "#pragma once\n#include <sched.h>\n")
check_case(folder_entries_header "common/include/common/Text.h: #include <dirent.h>"
           "common/include/common/Text.h" "#pragma once\n#include <dirent.h>\n")
check_case(folder_read_by_entries "gate/Loaders/src/High.cpp: DIR* folder = opendir(path)"
           "gate/Loaders/src/High.cpp" "DIR* folder = opendir(path)\n")
check_case(folders_made "gate/Kestrin/src/Own.cpp: std::filesystem::create_directories(folder, ec)"
           "gate/Kestrin/src/Own.cpp" "#include <filesystem>\nstd::filesystem::create_directories(folder, ec)\n")
check_case(file_removed_by_the_filesystem_library "gate/Loaders/src/High.cpp: fs::remove(path, ec)"
           "gate/Loaders/src/High.cpp" "fs::remove(path, ec)\n")
check_case(file_removed_by_the_c_library "gate/Loaders/src/High.cpp: if (std::remove(path.c_str()) != 0)"
           "gate/Loaders/src/High.cpp" "if (std::remove(path.c_str()) != 0)\n")
check_case(file_rights_changed "gate/Kestrin/src/Own.cpp: fs::permissions(path, rights, fs::perm_options::replace, ec)"
           "gate/Kestrin/src/Own.cpp" "fs::permissions(path, rights, fs::perm_options::replace, ec)\n")

if(failures)
  string(REPLACE ";" "\n" failures "${failures}")
  message(FATAL_ERROR "The layer check went wrong:\n${failures}")
endif()
message(STATUS "The layer check accepts the allowed tree and refuses each wrong direction, system header and system call")
