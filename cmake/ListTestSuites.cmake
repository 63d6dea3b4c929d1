# Run after a test program is linked: asks it for its tests and writes one ctest test per test
# suite, which runs the suite's tests in one process (--gtest_filter=<suite>.*). A process per
# suite rather than per test: every process starts Qt and the sanitizers' runtime, and a process
# per test spent more time starting and stopping than testing. A suite named in SPLIT
# ("<suite>:<parts>" items, comma-separated) is run as that many tests instead, <suite>.<n>, each
# taking every parts-th of its tests (gtest's sharding): a long suite stays far from the time a
# loaded machine gives one test, and its parts run side by side, started before the short
# suites (their cost) where ctest has no timings of its own yet.
#   cmake -D TEST_EXECUTABLE=<program> -D CTEST_FILE=<file to write> [-D SPLIT=<items>]
#         -P ListTestSuites.cmake
cmake_minimum_required(VERSION 3.20)
set(ENV{QT_QPA_PLATFORM} offscreen)
execute_process(COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result TIMEOUT 60)
if(NOT result EQUAL 0)
  file(REMOVE "${CTEST_FILE}")
  message(FATAL_ERROR "${TEST_EXECUTABLE} --gtest_list_tests failed (${result}):\n${errors}")
endif()

string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
foreach(line IN LISTS lines)
  # A suite's line starts in the first column and ends its name with a dot; a typed or
  # parameterised suite adds a "# TypeParam = ..." comment after it.
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    list(APPEND suites "${CMAKE_MATCH_1}")
  endif()
endforeach()
if(NOT suites)
  file(REMOVE "${CTEST_FILE}")
  message(FATAL_ERROR "${TEST_EXECUTABLE} lists no test suite:\n${listing}")
endif()

set(parts_of "")
string(REPLACE "," ";" split_items "${SPLIT}")
foreach(item IN LISTS split_items)
  if(NOT item MATCHES "^([^:]+):([1-9][0-9]*)$")
    file(REMOVE "${CTEST_FILE}")
    message(FATAL_ERROR "SPLIT item '${item}' is not <suite>:<parts>")
  endif()
  set(split_suite "${CMAKE_MATCH_1}")
  set(split_parts "${CMAKE_MATCH_2}")
  if(NOT split_suite IN_LIST suites)
    file(REMOVE "${CTEST_FILE}")
    message(FATAL_ERROR "SPLIT names ${split_suite}, which ${TEST_EXECUTABLE} does not list")
  endif()
  set(parts_of_${split_suite} ${split_parts})
endforeach()

set(content "")
foreach(suite IN LISTS suites)
  set(parts 1)
  if(DEFINED parts_of_${suite})
    set(parts ${parts_of_${suite}})
  endif()
  math(EXPR last "${parts} - 1")
  foreach(part RANGE ${last})
    set(name "${suite}")
    set(environment "QT_QPA_PLATFORM=offscreen")
    set(cost 0)
    if(parts GREATER 1)
      set(name "${suite}.${part}")
      string(APPEND environment ";GTEST_TOTAL_SHARDS=${parts};GTEST_SHARD_INDEX=${part}")
      set(cost 30)
    endif()
    string(APPEND content
      "add_test([==[${name}]==] \"${TEST_EXECUTABLE}\" [==[--gtest_filter=${suite}.*]==])\n"
      "set_tests_properties([==[${name}]==] PROPERTIES ENVIRONMENT [==[${environment}]==] COST ${cost})\n")
  endforeach()
endforeach()
file(WRITE "${CTEST_FILE}" "${content}")
