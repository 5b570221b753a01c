# Helpers shared by every subsystem's CMakeLists.txt.

# zpr_library(NAME [STATIC|SHARED|INTERFACE] SOURCES...)
# A library of the project, as add_library makes it, whose users include its headers by their
# path from the repository root ("transport/Packet/FramePacket.h").
function(zpr_library name)
  add_library(${name} ${ARGN})
  if("${ARGV1}" STREQUAL "INTERFACE")
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
  else()
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  endif()
endfunction()

# In the sanitizer builds the test programs' own code is compiled without optimisation: the
# libraries they test keep -O1 and every check, while a test file's large bodies of expanded
# assertions compile in about half the time.
function(zpr_checked_test_code target)
  if(NOT ZPR_SANITIZE STREQUAL "")
    target_compile_options(${target} PRIVATE -O0)
  endif()
endfunction()

# The headers nearly every test file includes, parsed once into a precompiled header that every
# test program reuses: reading GoogleTest's headers was about a second of each test file's compile.
option(ZPR_TEST_PCH "Test programs share one precompiled header" ON)
# It is made by a program of its own, compiled as the test programs are (position-independent
# executable code, which a library's header could not be reused for). Its source is written only
# when its text changes, so that configuring again leaves an up-to-date build with nothing to do.
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/zpr_test_pch.cpp CONTENT "int main() { return 0; }\n")
add_executable(zpr_test_pch EXCLUDE_FROM_ALL ${CMAKE_BINARY_DIR}/zpr_test_pch.cpp)
target_link_libraries(zpr_test_pch PRIVATE GTest::gtest GTest::gmock)
# Not a program: it stays out of the program folder.
set_target_properties(zpr_test_pch PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
zpr_checked_test_code(zpr_test_pch)
target_precompile_headers(zpr_test_pch PRIVATE
  <gtest/gtest.h> <gmock/gmock.h> <algorithm> <atomic> <chrono> <cstring> <fstream> <functional>
  <memory> <mutex> <string> <thread> <vector>)

# zpr_test(NAME SOURCES... [LIBS libs...] [LABELS labels...] [NO_PCH])
# Builds one GoogleTest executable and registers each of its cases with CTest. Suites whose
# code runs several threads carry the label "threads"; the ThreadSanitizer build runs only those.
# NO_PCH: a program whose libraries define macros the shared precompiled header was not made with
# (SDL's _REENTRANT), for which the header would be refused with a warning.
function(zpr_test name)
  cmake_parse_arguments(ARG "NO_PCH" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} zpr_test_main GTest::gtest GTest::gmock Threads::Threads)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  zpr_checked_test_code(${name})
  if(ZPR_TEST_PCH AND NOT ARG_NO_PCH)
    target_precompile_headers(${name} REUSE_FROM zpr_test_pch)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      # The standard library silences these string checks in its own headers (they misread
      # std::string(n, 'A') + "Z" as a write out of bounds), but g++ 12 loses that silencing when
      # the headers come through a precompiled header.
      target_compile_options(${name} PRIVATE -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread)
    endif()
  endif()
  set_property(GLOBAL APPEND PROPERTY ZPR_TEST_PROGRAMS ${name})
  # zpr_test_main gives each test process its own scratch and per-user folders.
  if("threads" IN_LIST ARG_LABELS)
    set_property(GLOBAL APPEND PROPERTY ZPR_THREADED_TESTS ${name})
  endif()
  if(ARG_LABELS)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES LABELS "${ARG_LABELS}" DISCOVERY_TIMEOUT 60)
  else()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
  endif()
endfunction()

# zpr_test_uses(TARGETS...)
# Programs and modules that a test registered with add_test starts (a script, a program run with
# arguments): built with the test programs (target test_programs) even where no test program
# depends on them.
function(zpr_test_uses)
  set_property(GLOBAL APPEND PROPERTY ZPR_TEST_PROGRAMS ${ARGN})
endfunction()

# zpr_resources(TARGET FILE): compiles a resources file (platform/ui/ResourceText.h) into the
# target: its text and the pictures and files it names are embedded as data and registered for
# the target's module when it starts. The file joins ZPR_RESOURCE_FILES, which the layout check
# reads.
function(zpr_resources target file)
  # Further files are compiled as if they followed the first (resources shared by programs).
  get_filename_component(_abs ${file} ABSOLUTE)
  get_filename_component(_name ${file} NAME_WE)
  set(_more)
  foreach(_extra IN LISTS ARGN)
    get_filename_component(_extra_abs ${_extra} ABSOLUTE)
    list(APPEND _more ${_extra_abs})
  endforeach()
  set(_out ${CMAKE_CURRENT_BINARY_DIR}/${target}_${_name}_resources.cpp)
  add_custom_command(OUTPUT ${_out}
    COMMAND rescomp ${_abs} ${_out} ${_out}.d ${_more}
    DEPENDS rescomp ${_abs} ${_more}
    DEPFILE ${_out}.d
    COMMENT "Compiling resources ${file}")
  target_sources(${target} PRIVATE ${_out})
  set_property(GLOBAL APPEND PROPERTY ZPR_RESOURCE_FILES ${_abs} ${_more})
endfunction()
