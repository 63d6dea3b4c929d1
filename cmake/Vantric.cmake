# Shared helpers for the project's targets.

# Warnings that every target of ours builds with.
function(vantric_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror -Wnon-virtual-dtor)
  # g++ 12 optimising reports -Wrestrict on plain std::string operations (GCC bug 105329).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
endfunction()

# One library per source folder, made of every .cpp in it. A folder that holds a second library
# names that one's files (SOURCES) and leaves them out of the first (EXCLUDE).
function(vantric_library name)
  cmake_parse_arguments(ARG "" "" "LINKS;SOURCES;EXCLUDE" ${ARGN})
  if(ARG_SOURCES)
    list(TRANSFORM ARG_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ OUTPUT_VARIABLE sources)
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  endif()
  foreach(excluded IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${excluded})
  endforeach()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_LINKS})
  vantric_warnings(${name})
endfunction()

# One test executable per tests/ folder, made of every .cpp in it and in the subject folders
# named after FOLDERS; ctest runs it a suite at a time. Test programs of windows say WIDGETS: they
# run under a QApplication with the message dialogs and the session windows installed, as the
# program does; the others run under a QCoreApplication. SPLIT names suites run as several tests
# (see vantric_test_suites).
function(vantric_test_folder name)
  cmake_parse_arguments(ARG "WIDGETS" "" "LINKS;FOLDERS;SPLIT" ${ARGN})
  set(sources "")
  foreach(folder IN ITEMS . ${ARG_FOLDERS})
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp
         ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.h)
    list(APPEND sources ${found})
  endforeach()
  add_executable(${name} ${sources} ${PROJECT_SOURCE_DIR}/tests/testsupport/main/TestMain.cpp)
  target_link_libraries(${name} PRIVATE vantric_testsupport ${ARG_LINKS})
  if(ARG_WIDGETS)
    target_link_libraries(${name} PRIVATE vantric_testsupport_gui)
    target_compile_definitions(${name} PRIVATE VANTRIC_TEST_WIDGETS)
  endif()
  vantric_warnings(${name})
  # The optimised build runs the tests for the product's speed, which its libraries and the list
  # server carry; the test program's own code needs no more than -O1, which compiles a batch in
  # half the time -O3 takes.
  target_compile_options(${name} PRIVATE $<$<CONFIG:Release>:-O1>)
  vantric_test_suites(${name} SPLIT ${ARG_SPLIT})
  add_dependencies(all_tests ${name})
endfunction()

# Each test suite of a test program is one ctest test, run in a process of its own; the list is
# made from the program itself once it is linked (cmake/ListTestSuites.cmake). SPLIT names long
# suites as <suite>:<parts>, each run as that many tests.
function(vantric_test_suites target)
  cmake_parse_arguments(ARG "" "" "SPLIT" ${ARGN})
  list(JOIN ARG_SPLIT "," split)
  set(suites_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D TEST_EXECUTABLE=$<TARGET_FILE:${target}>
            -D CTEST_FILE=${suites_file} -D SPLIT=${split}
            -P ${PROJECT_SOURCE_DIR}/cmake/ListTestSuites.cmake
    BYPRODUCTS ${suites_file}
    VERBATIM)
  file(WRITE ${include_file}
    "if(EXISTS \"${suites_file}\")\n"
    "  include(\"${suites_file}\")\n"
    "else()\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# Fails the configuration when target links Qt Widgets, directly or through what it links.
function(vantric_check_no_widgets target)
  vantric_check_not_linked(${target} Qt6::Widgets Qt::Widgets)
endfunction()

# Fails the configuration when target links any of the libraries named after it, directly or
# through what it links: an arrow of the layering that points the wrong way.
function(vantric_check_not_linked target)
  vantric_linked_one(${target} found ${ARGN})
  if(found)
    message(FATAL_ERROR "${target} must not link ${found}; it reaches it through what it links: ${found_THROUGH}")
  endif()
endfunction()

# Sets <out> to the first of the libraries named after out that target links, directly or through
# what it links, or to "" when it links none; <out>_THROUGH lists the targets walked to find it.
function(vantric_linked_one target out)
  set(wanted ${ARGN})
  set(pending ${target})
  set(seen "")
  while(pending)
    list(POP_FRONT pending current)
    if(current IN_LIST seen OR NOT TARGET ${current})
      continue()
    endif()
    list(APPEND seen ${current})
    get_target_property(aliased ${current} ALIASED_TARGET)
    if(aliased)
      set(current ${aliased})
    endif()
    if(current IN_LIST wanted)
      set(${out} ${current} PARENT_SCOPE)
      set(${out}_THROUGH ${seen} PARENT_SCOPE)
      return()
    endif()
    get_target_property(type ${current} TYPE)
    set(links "")
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct ${current} LINK_LIBRARIES)
      if(direct)
        list(APPEND links ${direct})
      endif()
    endif()
    get_target_property(interface ${current} INTERFACE_LINK_LIBRARIES)
    if(interface)
      list(APPEND links ${interface})
    endif()
    foreach(link IN LISTS links)
      if(NOT link MATCHES "^\\$<")
        list(APPEND pending ${link})
      endif()
    endforeach()
  endwhile()
  set(${out} "" PARENT_SCOPE)
endfunction()

# Libraries that stand in layers, lowest first: each may link only those before it. A link
# declared against that order fails the configuration. Each library is also linked alone and
# whole into a program of its own, <library>_linked_alone, with nothing but what it declares, so
# that a call into a layer it does not link fails to link even though every real program links
# both.
function(vantric_layers)
  set(above ${ARGN})
  foreach(layer IN LISTS ARGN)
    list(POP_FRONT above)
    if(above)
      vantric_check_not_linked(${layer} ${above})
    endif()
    vantric_link_alone(${layer})
  endforeach()
endfunction()

# A program of library alone: every object of it, and of the rest only what it declares. A
# library of headers only has no object to link.
function(vantric_link_alone library)
  get_target_property(type ${library} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    return()
  endif()
  add_executable(${library}_linked_alone ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/LinkedAlone.cpp)
  set_target_properties(${library}_linked_alone PROPERTIES AUTOMOC OFF)
  target_link_libraries(${library}_linked_alone PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${library}>")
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
    # The third-party caches scripts/fuzz leaves out of its leak reports are left out here too.
    set_tests_properties(fuzz_corpus.${name} PROPERTIES
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/fuzz/leaks.supp")
  endif()
endfunction()

# Runs a test executable again on a real X server (Xvfb) with Qt's xcb platform, so windows are
# also shown, drawn and grabbed as a user's desktop would; filter picks the tests (all by
# default), SHARDS splits them into that many tests run side by side. Skipped where xvfb-run is
# missing. Every run gets a display number of its own (xvfb-run's choice of a free display is
# not safe against a second start in parallel). A shard is among the longest tests, so it is
# given a cost: ctest starts it first rather than ending on it, where a build directory has no
# timings of its own yet.
function(vantric_xvfb_test target)
  cmake_parse_arguments(ARG "" "FILTER;SHARDS" "" ${ARGN})
  find_program(VANTRIC_XVFB_RUN xvfb-run)
  if(NOT VANTRIC_XVFB_RUN)
    return()
  endif()
  if(NOT ARG_FILTER)
    set(ARG_FILTER "*")
  endif()
  if(NOT ARG_SHARDS)
    set(ARG_SHARDS 1)
  endif()
  math(EXPR last "${ARG_SHARDS} - 1")
  foreach(shard RANGE ${last})
    get_property(display GLOBAL PROPERTY VANTRIC_XVFB_DISPLAY)
    if(NOT display)
      set(display 140)
    endif()
    math(EXPR next "${display} + 10")
    set_property(GLOBAL PROPERTY VANTRIC_XVFB_DISPLAY ${next})
    if(ARG_SHARDS EQUAL 1)
      set(name ${target}_on_xvfb)
    else()
      set(name ${target}_on_xvfb_${shard})
    endif()
    add_test(NAME ${name}
      COMMAND ${VANTRIC_XVFB_RUN} -a -n ${display} -s "-screen 0 1280x1024x24"
              $<TARGET_FILE:${target}> --gtest_filter=${ARG_FILTER})
    set_tests_properties(${name} PROPERTIES
      ENVIRONMENT "QT_QPA_PLATFORM=xcb;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/xcb-leaks.supp;GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${shard}"
      TIMEOUT 600 COST 100)
  endforeach()
endfunction()

# The headers precompiled for each group of targets, those that most sources of the group include
# and that cost the most to parse, and what the group's header compiles against.
set(VANTRIC_PCH_STD <algorithm> <array> <atomic> <chrono> <cstdint> <cstring> <deque> <filesystem>
    <fstream> <functional> <map> <memory> <mutex> <optional> <set> <sstream> <string>
    <string_view> <system_error> <thread> <utility> <vector>)
set(VANTRIC_PCH_CORE ${VANTRIC_PCH_STD} <QCoreApplication> <QObject> <QString> <QTimer>)
set(VANTRIC_PCH_CORE_LINKS Qt6::Core)
set(VANTRIC_PCH_WIDGETS ${VANTRIC_PCH_STD} <QtWidgets>)
set(VANTRIC_PCH_WIDGETS_LINKS Qt6::Widgets)
set(VANTRIC_PCH_TESTS ${VANTRIC_PCH_CORE} <QTemporaryDir> <gtest/gtest.h>)
set(VANTRIC_PCH_TESTS_LINKS Qt6::Core GTest::gtest)
set(VANTRIC_PCH_WIDGET_TESTS ${VANTRIC_PCH_WIDGETS} <gtest/gtest.h>)
set(VANTRIC_PCH_WIDGET_TESTS_LINKS Qt6::Widgets GTest::gtest)

# Gives every target of ours the precompiled header of its group: the programs of windows and
# their tests parse Qt Widgets once rather than once a batch, and the layers below the windows,
# which stay free of Qt Widgets, get Qt Core alone. One header serves a whole group (REUSE_FROM),
# as one of Qt Widgets takes 300 MB and a quarter of a minute to build. g++ takes a precompiled
# header only where every macro defined on the command line that built it is defined alike, so
# each group's header is built by a library of its own, vantric_pch_<group>, that links only what
# its headers need: a real library of the group would bring macros of its own (Qt Test's
# QT_TESTCASE_BUILDDIR names each target's folder). A header g++ cannot take it ignores, so CMake
# adds -Winvalid-pch, which -Werror makes an error. Called once all targets are defined, as a
# target's group depends on everything it links.
function(vantric_precompile_headers)
  if(NOT VANTRIC_PCH)
    return()
  endif()
  foreach(group IN ITEMS CORE WIDGETS TESTS WIDGET_TESTS)
    string(TOLOWER ${group} host)
    add_library(vantric_pch_${host} STATIC ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/PrecompiledHeaderHost.cpp)
    set_target_properties(vantric_pch_${host} PROPERTIES AUTOMOC OFF)
    target_link_libraries(vantric_pch_${host} PRIVATE ${VANTRIC_PCH_${group}_LINKS})
    vantric_warnings(vantric_pch_${host})
    target_precompile_headers(vantric_pch_${host} PRIVATE ${VANTRIC_PCH_${group}})
  endforeach()
  set(folders ${PROJECT_SOURCE_DIR})
  while(folders)
    list(POP_FRONT folders folder)
    get_property(inner DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
    list(PREPEND folders ${inner})
    get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      # A program that links one library alone compiles nothing but an empty main.
      if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY)$" OR target MATCHES "_linked_alone$"
         OR target MATCHES "^vantric_pch_")
        continue()
      endif()
      vantric_linked_one(${target} widgets Qt6::Widgets)
      vantric_linked_one(${target} gtest GTest::gtest GTest::GTest)
      vantric_linked_one(${target} core Qt6::Core)
      if(widgets AND gtest)
        set(group WIDGET_TESTS)
      elseif(gtest)
        set(group TESTS)
      elseif(widgets)
        set(group WIDGETS)
      elseif(core)
        set(group CORE)
      else()
        continue()
      endif()
      string(TOLOWER ${group} host)
      target_precompile_headers(${target} REUSE_FROM vantric_pch_${host})
      # The sources include their moc files themselves, so the unit AUTOMOC adds is nearly always
      # empty: loading the header there cost g++ 3 s a unit and saved nothing.
      get_target_property(binary_dir ${target} BINARY_DIR)
      set_source_files_properties(${binary_dir}/${target}_autogen/mocs_compilation.cpp
        TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endforeach()
  endwhile()
endfunction()
