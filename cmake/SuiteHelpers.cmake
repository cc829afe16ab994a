# suite_test(<label> <source.cpp> LIBS <targets...> [LABELS <more labels>] [TIMEOUT <s>])
# Builds one GoogleTest executable per test file and labels its tests with the
# top folder it tests, so that `ctest -L player` runs one deliverable's tests.
# Tests that also carry the label "threads" are run again under ThreadSanitizer;
# the target `threads_tests` builds just those.
if(NOT TARGET threads_tests)
  add_custom_target(threads_tests)
endif()

# Off by default: GCC's precompiled headers differ from build to build, so
# ccache cannot reuse the tests' objects across build folders when they are
# on. The test command, which builds from scratch, turns them on.
option(SUITE_TEST_PCH "Parse the test framework's header once, not once per test" OFF)

# Sets <out> to TRUE when a target among <libs>, or one they pass on to their
# users, is a Qt module: Qt makes its users compile position-independent code
# with -fPIC, which a header precompiled without it does not fit.
function(suite_links_qt out)
  set(queue ${ARGN})
  set(seen "")
  while(queue)
    list(POP_FRONT queue item)
    if(item MATCHES "^Qt[0-9]*::")
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
    if(item MATCHES "\\$<" OR NOT TARGET ${item} OR item IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${item})
    get_target_property(used ${item} INTERFACE_LINK_LIBRARIES)
    if(used)
      list(APPEND queue ${used})
    endif()
  endwhile()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

# Makes <target> use the precompiled test framework header, built by one small
# host target per kind of compile (with and without Qt's flags).
function(suite_test_precompiled target)
  suite_links_qt(qt ${ARGN})
  if(qt)
    set(host suite_test_pch_qt)
  else()
    set(host suite_test_pch)
  endif()
  if(NOT TARGET ${host})
    add_executable(${host} ${PROJECT_SOURCE_DIR}/cmake/TestHeaderHost.cpp)
    target_link_libraries(${host} PRIVATE GTest::gtest Threads::Threads)
    if(qt)
      find_package(Qt6 REQUIRED COMPONENTS Core)
      target_link_libraries(${host} PRIVATE Qt6::Core)
    endif()
    target_precompile_headers(${host} PRIVATE <gtest/gtest.h>)
  endif()
  target_precompile_headers(${target} REUSE_FROM ${host})
endfunction()

function(suite_test label source)
  cmake_parse_arguments(ARG "" "TIMEOUT" "LIBS;LABELS" ${ARGN})
  get_filename_component(stem ${source} NAME_WE)
  string(REPLACE "/" "_" prefix ${label})
  set(target ${prefix}_${stem})
  add_executable(${target} ${source})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  if(SUITE_TEST_PCH)
    suite_test_precompiled(${target} ${ARG_LIBS})
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  # gtest_discover_tests passes its properties through a generated script that
  # splits list values, so a test carries one label: the folder, joined with
  # "-threads" for thread tests. ctest -L takes a regular expression, so both
  # `ctest -L relay` and `ctest -L threads` find "relay-threads".
  set(labels ${label} ${ARG_LABELS})
  list(JOIN labels "-" labels)
  gtest_discover_tests(${target}
    PROPERTIES LABELS ${labels} TIMEOUT ${ARG_TIMEOUT}
    DISCOVERY_TIMEOUT 60)
  if("threads" IN_LIST ARG_LABELS)
    add_dependencies(threads_tests ${target})
  endif()
endfunction()
