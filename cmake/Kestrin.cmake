# Helpers so that a module declares its library, tests and benchmarks in a few lines.
#
#   kestrin_library(<name> STATIC|SHARED [SOURCES ...] [GLOB] [DEPS ...] [PRIVATE_DEPS ...])
#     GLOB adds every src/**/*.cpp of the module; include/ is the public include folder.
#   kestrin_tests(<prefix> [FOLDER <dir>] [DEPS ...] [APART <stem> ...] [ALONE <stem> ...])
#     one GoogleTest program <prefix>_tests of every <dir>/tests/**/*Test.cpp (<dir> defaults to the
#     module's folder), run once for all its tests and reported by CTest test by test
#     (cmake/KestrinTestList.cmake); a file with its own main() or global
#     test environment, or named APART, becomes a program <prefix>_<stem> of its own.
#     The test files of a program are compiled in batches of KESTRIN_UNITY_BATCH files per translation
#     unit (0: each file on its own), so a file's helpers must not clash with those of the other files of
#     its folder (names unique within the folder, no `using namespace` that makes a name ambiguous). A
#     file that cannot share a translation unit is named ALONE: it stays in its program, compiled alone.
#     <prefix>_TEST_TARGETS names the programs made; kestrin_test_target(<var> <prefix> <stem>) names the
#     program a file went into.
#   kestrin_unity(<target> [ALONE <stem> ...])
#     compiles a library's sources in batches of KESTRIN_UNITY_BATCH files, as the test programs are; for
#     libraries whose sources allow it (no two files with helpers of the same name). A file named ALONE is
#     compiled on its own.
#   kestrin_benchmark(<name> SOURCES ... [DEPS ...])
#   kestrin_folder_library(<name> FOLDERS ... [ORDERED] [DEPS ...] [PRIVATE_DEPS ...] [INCLUDES ...]
#                          [TEST_DEPS ...] [TEST_ALONE <stem> ...])
#     one static library of every <folder>/src/**/*.cpp, each folder's include/ public (with the folders
#     INCLUDES names) and its src/ private to the folder's own sources and tests (each folder's sources
#     are an object library <name>_<folder> of their own, the folder's name in lower case with "_" for
#     "/", as a folder may lie inside another: Containers/Records); ORDERED: the folders are given lowest
#     first, a folder's sources see no later folder's include/, and its tests also see the tests/ of the
#     earlier folders (the helpers a lower folder's tests share). The tests of each folder become
#     <folder>_<Stem>, linked with the library and TEST_DEPS, and connect to the simulator through
#     libzel.so with the pass-through provider (INERTO_MODULE).

# kestrin_unity and KESTRIN_UNITY_BATCH, the files per translation unit of a test program and of the
# libraries that allow it.
include(${CMAKE_CURRENT_LIST_DIR}/KestrinUnity.cmake)

function(kestrin_library name kind)
  cmake_parse_arguments(A "GLOB" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  set(sources ${A_SOURCES})
  if(A_GLOB)
    file(GLOB_RECURSE globbed CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
    list(APPEND sources ${globbed})
  endif()
  add_library(${name} ${kind} ${sources})
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  endif()
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${A_DEPS} PRIVATE kestrin_warnings ${A_PRIVATE_DEPS})
  if(kind STREQUAL "SHARED")
    set_target_properties(${name} PROPERTIES C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden
                                             VISIBILITY_INLINES_HIDDEN ON)
  endif()
endfunction()

function(kestrin_tests prefix)
  if(NOT KESTRIN_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "" "FOLDER" "DEPS;APART;ALONE" ${ARGN})
  set(folder ${CMAKE_CURRENT_SOURCE_DIR})
  if(A_FOLDER)
    set(folder ${CMAKE_CURRENT_SOURCE_DIR}/${A_FOLDER})
  endif()
  file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${folder}/tests/*Test.cpp)
  list(SORT tests)
  # A file with its own main() keeps a program of its own, and so does every file named APART (it links
  # what the others must not). A global test environment changes every test it is linked with: the files
  # that install the same one share a program <prefix>_tests_<environment>.
  set(together)
  set(apart)
  set(environments)
  foreach(test ${tests})
    get_filename_component(stem ${test} NAME_WE)
    if(stem IN_LIST A_ALONE)
      set_source_files_properties(${test} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
    file(STRINGS ${test} own_main REGEX "int main\\(")
    file(STRINGS ${test} environment REGEX "AddGlobalTestEnvironment\\(")
    if(own_main OR stem IN_LIST A_APART)
      list(APPEND apart ${test})
    elseif(environment)
      string(REGEX REPLACE ".*AddGlobalTestEnvironment\\((new )?([A-Za-z0-9_:]+).*" "\\2" name "${environment}")
      string(REGEX REPLACE "^testsupport::" "" name "${name}")
      string(REGEX REPLACE "[^A-Za-z0-9]+" "_" name "${name}")
      list(APPEND environments ${name})
      list(APPEND with_${name} ${test})
    else()
      list(APPEND together ${test})
    endif()
  endforeach()
  set(made)
  if(together)
    kestrin_test_group(${prefix} ${prefix}_tests "${folder}" "${together}" "${A_DEPS}")
    list(APPEND made ${prefix}_tests)
  endif()
  list(REMOVE_DUPLICATES environments)
  foreach(name ${environments})
    kestrin_test_group(${prefix} ${prefix}_tests_${name} "${folder}" "${with_${name}}" "${A_DEPS}")
    list(APPEND made ${prefix}_tests_${name})
  endforeach()
  foreach(test ${apart})
    get_filename_component(stem ${test} NAME_WE)
    kestrin_test_group(${prefix} ${prefix}_${stem} "${folder}" "${test}" "${A_DEPS}")
    list(APPEND made ${prefix}_${stem})
  endforeach()
  set(${prefix}_TEST_TARGETS ${made} PARENT_SCOPE)
endfunction()

# A test program of the given files, each of which kestrin_test_target finds it by.
function(kestrin_test_group prefix target folder tests deps)
  kestrin_test_program(${target} "${folder}" SOURCES ${tests} DEPS ${deps})
  foreach(test ${tests})
    get_filename_component(stem ${test} NAME_WE)
    set_property(GLOBAL PROPERTY KESTRIN_TEST_PROGRAM_${prefix}_${stem} ${target})
  endforeach()
endfunction()

# The precompiled GoogleTest, GoogleMock and standard headers every test program includes, compiled
# once for all of them. Its holder is a program like them (compiled as position-independent code for a
# program, with the same warnings and libraries), so that its precompiled header is valid in theirs;
# GCC refuses one that is not (-Winvalid-pch), which fails the build.
function(kestrin_test_pch_program)
  set(source ${CMAKE_BINARY_DIR}/kestrin_test_pch.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "int main() { return 0; }\n")
  add_executable(kestrin_test_pch ${source})
  target_link_libraries(kestrin_test_pch PRIVATE GTest::gtest GTest::gmock kestrin_test_support kestrin_warnings)
  target_precompile_headers(kestrin_test_pch PRIVATE <gtest/gtest.h> <gmock/gmock.h> <string> <vector> <map>
                                                     <memory> <functional> <thread> <chrono>)
endfunction()

# One GoogleTest program of the given test sources, its tests reported by CTest one by one.
function(kestrin_test_program target folder)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${target} ${A_SOURCES})
  target_include_directories(${target} PRIVATE ${folder}/tests ${folder}/src)
  target_link_libraries(${target} PRIVATE ${A_DEPS} GTest::gtest kestrin_test_main GTest::gmock kestrin_test_support
                                          kestrin_warnings)
  if(NOT TARGET kestrin_test_pch)
    kestrin_test_pch_program()
  endif()
  target_precompile_headers(${target} REUSE_FROM kestrin_test_pch)
  # A position-independent program applies a relocation to every pointer of its data at each start, and
  # the sanitizers' check data hold millions of them; a test program is linked at a fixed address.
  target_link_options(${target} PRIVATE -no-pie)
  if(KESTRIN_UNITY_BATCH GREATER 0)
    # In a batch a test file is an included file, and GCC then reports the fixture of an anonymous
    # namespace that a TEST_F derives from as if it came from a header.
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${KESTRIN_UNITY_BATCH})
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
  kestrin_add_gtests(${target} ENVIRONMENT "KESTRIN_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()

# Sets <var> to the test program that <prefix>'s test file <stem> (its name without .cpp) went into, so
# that what one file needs (a definition, a module it loads) is given to its program.
function(kestrin_test_target var prefix stem)
  get_property(target GLOBAL PROPERTY KESTRIN_TEST_PROGRAM_${prefix}_${stem})
  if(NOT target)
    message(FATAL_ERROR "kestrin_test_target: no test file ${stem} in ${prefix}")
  endif()
  set(${var} ${target} PARENT_SCOPE)
endfunction()


function(kestrin_benchmark name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} benchmark::benchmark kestrin_warnings)
  set_property(GLOBAL APPEND PROPERTY KESTRIN_BENCHMARKS ${name})
endfunction()

function(kestrin_folder_library name)
  cmake_parse_arguments(A "ORDERED" "" "FOLDERS;DEPS;PRIVATE_DEPS;INCLUDES;TEST_DEPS;TEST_ALONE" ${ARGN})
  # Every folder's include/ is public; a folder's src/ is seen by its own sources and tests only, so
  # that no folder reaches into another's private headers.
  set(public_includes ${A_INCLUDES})
  foreach(folder ${A_FOLDERS})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/include)
      list(APPEND public_includes ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/include)
    endif()
  endforeach()
  # One object library <name>_<lowercase folder> per folder with sources; the library is made of them. With
  # ORDERED (the folders lowest first) a folder's sources see the include/ of their own and the earlier
  # folders only, so that an include of a later folder's header does not compile.
  set(parts)
  set(seen_includes ${A_INCLUDES})
  foreach(folder ${A_FOLDERS})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/include)
      list(APPEND seen_includes ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/include)
    endif()
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/src/*.cpp)
    if(NOT found)
      continue()
    endif()
    kestrin_folder_prefix(${folder} lower)
    set(part ${name}_${lower})
    add_library(${part} OBJECT ${found})
    if(A_ORDERED)
      target_include_directories(${part} PRIVATE ${seen_includes} ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/src)
    else()
      target_include_directories(${part} PUBLIC ${public_includes} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/src)
    endif()
    target_link_libraries(${part} PUBLIC ${A_DEPS} PRIVATE kestrin_warnings ${A_PRIVATE_DEPS})
    list(APPEND parts ${part})
  endforeach()
  if(NOT parts)
    return()
  endif()
  add_library(${name} STATIC)
  foreach(part ${parts})
    target_sources(${name} PRIVATE $<TARGET_OBJECTS:${part}>)
  endforeach()
  set_target_properties(${name} PROPERTIES LINKER_LANGUAGE CXX KESTRIN_FOLDER_PARTS "${parts}")
  target_include_directories(${name} PUBLIC ${public_includes})
  target_link_libraries(${name} PUBLIC ${A_DEPS} PRIVATE kestrin_warnings ${A_PRIVATE_DEPS})
  set(lower_tests)
  foreach(folder ${A_FOLDERS})
    kestrin_folder_prefix(${folder} prefix)
    kestrin_tests(${prefix} FOLDER ${folder} DEPS ${name} ${A_TEST_DEPS} ALONE ${A_TEST_ALONE})
    foreach(target ${${prefix}_TEST_TARGETS})
      add_dependencies(${target} inerto_pr)
      target_compile_definitions(${target} PRIVATE INERTO_MODULE="$<TARGET_FILE:inerto_pr>")
      if(A_ORDERED AND lower_tests)
        target_include_directories(${target} PRIVATE ${lower_tests})
      endif()
    endforeach()
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/tests)
      list(APPEND lower_tests ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/tests)
    endif()
  endforeach()
endfunction()

# The name of a folder of kestrin_folder_library in its targets: lower case, "_" for "/".
function(kestrin_folder_prefix folder out)
  string(TOLOWER ${folder} lower)
  string(REPLACE "/" "_" lower ${lower})
  set(${out} ${lower} PARENT_SCOPE)
endfunction()
