# Each GoogleTest program runs once, as one process, for all its tests; CTest still lists and reports
# them test by test.
#
#   kestrin_add_gtests(<target> [WORKING_DIRECTORY <dir>] [ENVIRONMENT <var=value> ...])
#
# When CTest starts, this file (as a script) lists the program's tests (again only when the program is
# newer than the list it wrote) and declares:
#   - the runner <target>: the program with KESTRIN_TEST_RESULTS naming a verdict folder
#     (testsupport/TestResults.h); it fails only when the run itself fails (a crash, a sanitizer's
#     report, a leak at exit, a failure outside any test, its time limit), printing the program's output;
#   - one entry per test, named <Suite>.<Test> as GoogleTest names it, that reads the test's verdict: it
#     passes on "passed", is skipped on "skipped" and fails otherwise, printing the failure messages.
#     Each requires its runner (a CTest fixture), so `ctest -R <name>` runs the program first; when the
#     runner fails its tests are reported as not run.
# A program that runs each test alone is `<program> --gtest_filter=<Suite>.<Test>`.

if(NOT KESTRIN_TEST_LISTING)
  set(KESTRIN_TEST_LIST_SCRIPT ${CMAKE_CURRENT_LIST_FILE})
  set(KESTRIN_TEST_PROGRAM_TIMEOUT 1500 CACHE STRING "Most seconds a test program runs for all its tests")
  find_program(KESTRIN_CAT cat REQUIRED)

  function(kestrin_add_gtests target)
    cmake_parse_arguments(A "" "WORKING_DIRECTORY" "ENVIRONMENT" ${ARGN})
    set(work ${CMAKE_CURRENT_BINARY_DIR})
    if(A_WORKING_DIRECTORY)
      set(work ${A_WORKING_DIRECTORY})
    endif()
    set(base ${CMAKE_CURRENT_BINARY_DIR}/${target}.tests)
    set(environment)
    if(A_ENVIRONMENT)
      string(JOIN ";" environment "" ${A_ENVIRONMENT})
    endif()
    file(GENERATE OUTPUT ${base}/include.cmake CONTENT
"set(KESTRIN_TEST_LISTING ON)
set(program [==[$<TARGET_FILE:${target}>]==])
set(runner [==[${target}]==])
set(work [==[${work}]==])
set(environment [==[${environment}]==])
set(verdicts [==[${base}/verdicts]==])
set(list_file [==[${base}/list.cmake]==])
set(cat [==[${KESTRIN_CAT}]==])
set(timeout [==[${KESTRIN_TEST_PROGRAM_TIMEOUT}]==])
include([==[${KESTRIN_TEST_LIST_SCRIPT}]==])
")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${base}/include.cmake)
  endfunction()
  return()
endif()

# From here on: run by CTest through the include file above, with its variables set.

function(kestrin_list_program_tests out)
  execute_process(COMMAND ${program} --gtest_list_tests --gtest_also_run_disabled_tests
                  WORKING_DIRECTORY ${work} TIMEOUT 120 RESULT_VARIABLE status OUTPUT_VARIABLE text
                  ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "listing the tests of ${program} failed (${status}):\n${text}\n${errors}")
  endif()
  # A parameterised test's line ends in a comment with its parameter ("  # GetParam() = ..."); names
  # themselves are letters, digits, '_', '/' and '.'.
  string(REGEX REPLACE "  #[^\n]*" "" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(suite)
  set(names)
  foreach(line IN LISTS lines)
    if(line MATCHES "^([A-Za-z0-9_/]+)\\.$")
      set(suite ${CMAKE_MATCH_1})
    elseif(line MATCHES "^  ([A-Za-z0-9_/]+)$" AND suite)
      list(APPEND names "${suite}.${CMAKE_MATCH_1}")
    endif()
  endforeach()
  if(NOT names)
    message(FATAL_ERROR "${program} lists no tests:\n${text}")
  endif()
  set(${out} ${names} PARENT_SCOPE)
endfunction()

function(kestrin_write_test_list)
  kestrin_list_program_tests(names)
  set(content "add_test([==[${runner}]==] [==[${program}]==] --gtest_also_run_disabled_tests)\n")
  string(APPEND content "set_tests_properties([==[${runner}]==] PROPERTIES FIXTURES_SETUP [==[${runner}]==] "
                        "WORKING_DIRECTORY [==[${work}]==] TIMEOUT ${timeout} LABELS program "
                        "ENVIRONMENT [==[KESTRIN_TEST_RESULTS=${verdicts}${environment}]==])\n")
  foreach(name IN LISTS names)
    string(REPLACE "/" "+" file "${name}")
    string(APPEND content "add_test([==[${name}]==] [==[${cat}]==] [==[${verdicts}/${file}]==])\n"
                          "set_tests_properties([==[${name}]==] PROPERTIES FIXTURES_REQUIRED [==[${runner}]==] "
                          "PASS_REGULAR_EXPRESSION \"^passed\" SKIP_REGULAR_EXPRESSION \"^skipped\")\n")
  endforeach()
  file(WRITE ${list_file} "${content}")
endfunction()

# A program not built (a build of some targets only) stands as one failing entry, and the rest of the
# tree's tests can still be listed and run.
if(NOT EXISTS ${program})
  add_test("${runner}_NOT_BUILT" "${runner}_NOT_BUILT")
  return()
endif()
if(NOT EXISTS ${list_file} OR ${program} IS_NEWER_THAN ${list_file})
  kestrin_write_test_list()
endif()
include(${list_file})
