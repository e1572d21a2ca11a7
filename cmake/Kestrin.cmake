# Helpers so that a module declares its library, tests and benchmarks in a few lines.
#
#   kestrin_library(<name> STATIC|SHARED [SOURCES ...] [GLOB] [DEPS ...] [PRIVATE_DEPS ...])
#     GLOB adds every src/**/*.cpp of the module; include/ is the public include folder.
#   kestrin_tests(<prefix> [FOLDER <dir>] [DEPS ...])
#     one GoogleTest executable per <dir>/tests/**/*Test.cpp (<dir> defaults to the module's folder),
#     discovered by CTest; <prefix>_TEST_TARGETS names the executables made.
#   kestrin_benchmark(<name> SOURCES ... [DEPS ...])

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
  cmake_parse_arguments(A "" "FOLDER" "DEPS" ${ARGN})
  set(folder ${CMAKE_CURRENT_SOURCE_DIR})
  if(A_FOLDER)
    set(folder ${CMAKE_CURRENT_SOURCE_DIR}/${A_FOLDER})
  endif()
  file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${folder}/tests/*Test.cpp)
  set(made)
  foreach(test ${tests})
    get_filename_component(stem ${test} NAME_WE)
    set(target ${prefix}_${stem})
    add_executable(${target} ${test})
    target_include_directories(${target} PRIVATE ${folder}/tests ${folder}/src)
    target_link_libraries(${target} PRIVATE ${A_DEPS} GTest::gtest GTest::gtest_main GTest::gmock kestrin_test_support
                                            kestrin_warnings)
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         PROPERTIES ENVIRONMENT "KESTRIN_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
    list(APPEND made ${target})
  endforeach()
  set(${prefix}_TEST_TARGETS ${made} PARENT_SCOPE)
endfunction()

function(kestrin_benchmark name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} benchmark::benchmark kestrin_warnings)
  set_property(GLOBAL APPEND PROPERTY KESTRIN_BENCHMARKS ${name})
endfunction()
