# suite_test(<label> <source.cpp> LIBS <targets...> [LABELS <more labels>] [TIMEOUT <s>] [X_DISPLAY] [OPTIMIZED])
# Builds one GoogleTest executable per test file and labels its tests with the
# top folder it tests, so that `ctest -L player` runs one deliverable's tests.
# Tests that also carry the label "threads" are run again under ThreadSanitizer;
# the target `threads_tests` builds just those.
if(NOT TARGET threads_tests)
  add_custom_target(threads_tests)
endif()
# The target `optimized_tests` builds the test programs marked OPTIMIZED, which
# the test command also runs in an optimized build (label "optimized"): tests
# whose verdict hangs on timing that the sanitizers' slowness hides.
if(NOT TARGET optimized_tests)
  add_custom_target(optimized_tests)
endif()

# What the tests on an X display run with (see suite_test).
set(X_DISPLAY_ASAN_OPTIONS "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=0")

function(suite_test label source)
  cmake_parse_arguments(ARG "X_DISPLAY;OPTIMIZED" "TIMEOUT" "LIBS;LABELS" ${ARGN})
  get_filename_component(stem ${source} NAME_WE)
  string(REPLACE "/" "_" prefix ${label})
  set(target ${prefix}_${stem})
  add_executable(${target} ${source})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  # gtest_discover_tests passes its properties through a generated script that
  # splits list values, so a test carries one label: the folder, joined with
  # "-threads" for thread tests. ctest -L takes a regular expression, so both
  # `ctest -L relay` and `ctest -L threads` find "relay-threads".
  set(labels ${label} ${ARG_LABELS})
  if(ARG_OPTIMIZED)
    list(APPEND labels optimized)
  endif()
  list(JOIN labels "-" labels)
  # Tests on an X display of their own: the X keyboard library (libxkbcommon)
  # reads a string past its end in the way AddressSanitizer's strict string
  # checks report, so those checks are off for these tests alone.
  set(environment)
  if(ARG_X_DISPLAY)
    set(environment ENVIRONMENT "${X_DISPLAY_ASAN_OPTIONS}")
  endif()
  gtest_discover_tests(${target}
    PROPERTIES LABELS ${labels} TIMEOUT ${ARG_TIMEOUT} ${environment}
    DISCOVERY_TIMEOUT 60)
  if("threads" IN_LIST ARG_LABELS)
    add_dependencies(threads_tests ${target})
  endif()
  if(ARG_OPTIMIZED)
    add_dependencies(optimized_tests ${target})
  endif()
endfunction()
