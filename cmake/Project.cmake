# Helpers shared by every subsystem's CMakeLists.txt.

# zpr_test(NAME SOURCES... [LIBS libs...] [LABELS labels...])
# Builds one GoogleTest executable and registers each of its cases with CTest. Suites whose
# code runs several threads carry the label "threads"; the ThreadSanitizer build runs only those.
function(zpr_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  # Tests never touch the real per-user folder: they share one below the build tree unless
  # they choose their own.
  set(props ENVIRONMENT "TARVO_ROOT=${CMAKE_BINARY_DIR}/testroot")
  if(ARG_LABELS)
    list(APPEND props LABELS "${ARG_LABELS}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES ${props} DISCOVERY_TIMEOUT 60)
endfunction()
