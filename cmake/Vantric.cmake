# Shared helpers for the project's targets.

# Warnings that every target of ours builds with.
function(vantric_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror -Wnon-virtual-dtor)
  # g++ 12 optimising reports -Wrestrict on plain std::string operations (GCC bug 105329).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
endfunction()

# One library per source folder, made of every .cpp in it.
function(vantric_library name)
  cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_LINKS})
  vantric_warnings(${name})
endfunction()

# One test executable per tests/ folder, made of every .cpp in it, discovered by ctest.
function(vantric_test_folder name)
  cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE vantric_testsupport ${ARG_LINKS})
  vantric_warnings(${name})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# A fuzz target: fuzz/<name>.cpp defines LLVMFuzzerTestOneInput. With VANTRIC_FUZZ it links
# libFuzzer; otherwise it links a replay main, and ctest replays fuzz/corpus/<name>/ through it.
function(vantric_fuzz_target name)
  cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
  add_executable(fuzz_${name} ${CMAKE_CURRENT_SOURCE_DIR}/${name}.cpp)
  target_link_libraries(fuzz_${name} PRIVATE ${ARG_LINKS})
  vantric_warnings(fuzz_${name})
  if(VANTRIC_FUZZ)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  else()
    target_link_libraries(fuzz_${name} PRIVATE vantric_fuzz_replay)
    add_test(NAME fuzz_corpus.${name}
      COMMAND fuzz_${name} ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name})
  endif()
endfunction()

# Runs a test executable again on a real X server (Xvfb) with Qt's xcb platform, so windows are
# also shown, drawn and grabbed as a user's desktop would; filter picks the tests (all by
# default). Skipped where xvfb-run is missing. One at a time: xvfb-run's choice of a free display
# is not safe against a second start in parallel.
function(vantric_xvfb_test target)
  cmake_parse_arguments(ARG "" "FILTER" "" ${ARGN})
  find_program(VANTRIC_XVFB_RUN xvfb-run)
  if(NOT VANTRIC_XVFB_RUN)
    return()
  endif()
  if(NOT ARG_FILTER)
    set(ARG_FILTER "*")
  endif()
  add_test(NAME ${target}_on_xvfb
    COMMAND ${VANTRIC_XVFB_RUN} -a -s "-screen 0 1280x1024x24"
            $<TARGET_FILE:${target}> --gtest_filter=${ARG_FILTER})
  set_tests_properties(${target}_on_xvfb PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=xcb;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/xcb-leaks.supp"
    RESOURCE_LOCK xvfb TIMEOUT 300)
endfunction()
