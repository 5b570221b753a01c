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

# The test programs' own code is compiled with less optimisation than the code it tests: without
# any in the sanitizer builds, where the libraries keep -O1 and every check, and at -O1 in the
# plain build, where the libraries and programs keep -O2. A test file's large bodies of expanded
# assertions then compile in half to two thirds of the time, and what the tests check is compiled
# as it ships.
function(zpr_checked_test_code target)
  if(NOT ZPR_SANITIZE STREQUAL "")
    target_compile_options(${target} PRIVATE -O0)
  elseif(CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo" OR CMAKE_BUILD_TYPE STREQUAL "Release")
    target_compile_options(${target} PRIVATE -O1)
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

# The standard headers most of the project's own sources include, parsed once into two
# precompiled headers: one for libraries and modules (position-independent code) and one for
# programs (position-independent executables), which a header made for the other could not serve.
# Reading the standard headers was about half of a typical source's compile. zpr_share_pch()
# gives them to every target once all are defined; the test programs keep their own, which holds
# GoogleTest. The list leaves out every header that brings the character traits with it
# (<string>, <string_view>, <memory>, <mutex>, <atomic>, <thread>, <chrono>, <iterator>): g++ 12
# loses the standard library's own silencing of its string copies when they come through a
# precompiled header, and the array-bounds and string-operation warnings it then gives would have
# to be turned off for the project's own code.
option(ZPR_PCH "Libraries and programs share precompiled standard headers" ON)
set(ZPR_PCH_HEADERS
  <algorithm> <array> <cctype> <cerrno> <climits> <cmath> <cstddef> <cstdint> <cstdio> <cstdlib>
  <cstring> <deque> <functional> <limits> <map> <new> <optional> <set> <span> <tuple>
  <type_traits> <unordered_map> <utility> <vector>)
if(ZPR_PCH AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/zpr_pch.cpp CONTENT "int zpr_pch_unused;\n")
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/zpr_program_pch.cpp CONTENT "int main() { return 0; }\n")
  add_library(zpr_library_pch OBJECT EXCLUDE_FROM_ALL ${CMAKE_BINARY_DIR}/zpr_pch.cpp)
  add_executable(zpr_program_pch EXCLUDE_FROM_ALL ${CMAKE_BINARY_DIR}/zpr_program_pch.cpp)
  set_target_properties(zpr_program_pch PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_precompile_headers(zpr_library_pch PRIVATE ${ZPR_PCH_HEADERS})
  target_precompile_headers(zpr_program_pch PRIVATE ${ZPR_PCH_HEADERS})
endif()

# Whether a target's compile takes definitions or options from a package it links, directly or
# through the project's own libraries (SDL's _REENTRANT): a precompiled header made without them
# would be refused with a warning.
function(_zpr_takes_package_flags target out)
  set(_seen)
  set(_todo ${target})
  set(_found FALSE)
  while(_todo AND NOT _found)
    list(POP_FRONT _todo _t)
    if(_t IN_LIST _seen)
      continue()
    endif()
    # A package's imported target is seen only in the folder that looked it up; what
    # pkg_check_modules found stays in the cache.
    if(NOT TARGET ${_t})
      if(_t MATCHES "^PkgConfig::(.+)$")
        set(_package ${CMAKE_MATCH_1})
        if(NOT "$CACHE{${_package}_CFLAGS_OTHER}" STREQUAL "")
          set(_found TRUE)
        endif()
      endif()
      continue()
    endif()
    list(APPEND _seen ${_t})
    get_target_property(_imported ${_t} IMPORTED)
    if(_imported)
      get_target_property(_defs ${_t} INTERFACE_COMPILE_DEFINITIONS)
      get_target_property(_opts ${_t} INTERFACE_COMPILE_OPTIONS)
      if(_defs OR _opts)
        set(_found TRUE)
      endif()
      continue()
    endif()
    # What the target links itself, and what its libraries hand on to their users.
    set(_lists INTERFACE_LINK_LIBRARIES)
    get_target_property(_type ${_t} TYPE)
    if(_t STREQUAL target AND NOT _type STREQUAL "INTERFACE_LIBRARY")
      list(APPEND _lists LINK_LIBRARIES)
    endif()
    foreach(_list IN LISTS _lists)
      get_target_property(_links ${_t} ${_list})
      if(_links)
        list(APPEND _todo ${_links})
      endif()
    endforeach()
  endwhile()
  set(${out} ${_found} PARENT_SCOPE)
endfunction()

# zpr_share_pch(): every library, module and program defined under the source folder that has no
# precompiled header of its own reuses the one made for its kind of code.
function(zpr_share_pch)
  if(NOT TARGET zpr_library_pch)
    return()
  endif()
  set(_dirs ${CMAKE_SOURCE_DIR})
  while(_dirs)
    list(POP_FRONT _dirs _dir)
    get_property(_sub DIRECTORY ${_dir} PROPERTY SUBDIRECTORIES)
    list(APPEND _dirs ${_sub})
    get_property(_targets DIRECTORY ${_dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(_t IN LISTS _targets)
      if(_t MATCHES "^zpr_(library|program|test)_pch$")
        continue()
      endif()
      get_target_property(_type ${_t} TYPE)
      if(_type STREQUAL "EXECUTABLE")
        set(_from zpr_program_pch)
      elseif(_type MATCHES "^(SHARED|MODULE|STATIC|OBJECT)_LIBRARY$")
        set(_from zpr_library_pch)
      else()
        continue()
      endif()
      get_target_property(_own ${_t} PRECOMPILE_HEADERS)
      get_target_property(_reuse ${_t} PRECOMPILE_HEADERS_REUSE_FROM)
      get_target_property(_none ${_t} ZPR_NO_PCH)
      if(_own OR _reuse OR _none)
        continue()
      endif()
      get_target_property(_pic ${_t} POSITION_INDEPENDENT_CODE)
      get_target_property(_visibility ${_t} CXX_VISIBILITY_PRESET)
      _zpr_takes_package_flags(${_t} _flags)
      if(_flags OR NOT _pic OR _visibility)
        continue()
      endif()
      target_precompile_headers(${_t} REUSE_FROM ${_from})
    endforeach()
  endwhile()
endfunction()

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
  else()
    set_target_properties(${name} PROPERTIES ZPR_NO_PCH TRUE)
  endif()
  if(ZPR_TEST_PCH AND NOT ARG_NO_PCH)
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
