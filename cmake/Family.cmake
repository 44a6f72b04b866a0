# Shared build settings and helpers of the library family.
include(CMakePackageConfigHelpers)

# Installed headers live in one folder of the family, which the package targets put on the
# include path: users write #include <Data/IDX.hpp>, and generic folder names (Data, System,
# Text, platform) do not collide with other packages in a shared prefix.
set(FAMILY_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/family)

set(FAMILY_WARNINGS -Wall -Wextra -Wpedantic)
if(FAMILY_WERROR)
  list(APPEND FAMILY_WARNINGS -Werror)
endif()
# FAMILY_SANITIZE_SKIP leaves checks out of FAMILY_SANITIZE (-fno-sanitize=...): the sanitizer
# preset leaves out the undefined-behaviour checks that cost the most compile time for what they
# add to the address sanitizer (see docs/ARCHITECTURE.md).
set(FAMILY_SANITIZE_SKIP "" CACHE STRING "Checks left out of FAMILY_SANITIZE (e.g. vptr,null)")
set(FAMILY_SANITIZE_FLAGS)
if(FAMILY_SANITIZE)
  set(FAMILY_SANITIZE_FLAGS -fsanitize=${FAMILY_SANITIZE})
  if(FAMILY_SANITIZE_SKIP)
    list(APPEND FAMILY_SANITIZE_FLAGS -fno-sanitize=${FAMILY_SANITIZE_SKIP})
  endif()
  add_compile_options(${FAMILY_SANITIZE_FLAGS} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(${FAMILY_SANITIZE_FLAGS})
endif()

# Every test program is compiled with FAMILY_TEST_FLAGS after the build type's flags (the presets
# lower the optimisation and debug information of test units; the libraries keep theirs), and
# with FAMILY_TEST_SCALE_DIVISOR defined when set (tests/support/scale.hpp).
set(FAMILY_TEST_FLAGS "" CACHE STRING "Compile options of the test programs, after the build type's")
set(FAMILY_TEST_SCALE_DIVISOR "" CACHE STRING "Divides the size of the scale tests (tests/support/scale.hpp)")

# Which test programs a build makes: `all`, or `scale`: only those whose source includes
# scale.hpp (they run at full size in a build that does not divide them), with the whole-project
# tests. The plain preset builds `scale`, the sanitizer preset `all`: every test runs in CI, the
# scale tests at full size in the one and under the sanitizers in the other (docs/building.md).
set(FAMILY_TEST_SET all CACHE STRING "Test programs to build: all, or scale (those that include scale.hpp)")
set_property(CACHE FAMILY_TEST_SET PROPERTY STRINGS all scale)
if(NOT FAMILY_TEST_SET MATCHES "^(all|scale)$")
  message(FATAL_ERROR "FAMILY_TEST_SET is '${FAMILY_TEST_SET}': it must be all or scale")
endif()

# With clang++ and the sanitizers the libraries carry libFuzzer's coverage hooks and the fuzz
# targets link them (cmake/Fuzz.cmake).
set(FAMILY_FUZZ OFF)
if(FAMILY_TESTS AND FAMILY_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(FAMILY_FUZZ ON)
endif()

# Tests known to run long, started first when CTest runs tests in parallel (a fresh build has
# no timings of its own yet).
set(FAMILY_SLOW_TESTS keyline.deep_test platform.with_index_test zipwide.tree_test
  platform.traverse_test platform.deep_test platform.core_test platform.list_test
  platform.hash_map_test zipwide.keyed_test posfold.hash_map_test blobinline.endtoend_test)
# Long test programs of many cases, run as three CTest tests each (GoogleTest's shards: every
# third case), so that they spread over the cores instead of ending a run alone.
set(FAMILY_SHARDED_TESTS keyline.deep_test platform.with_index_test zipwide.tree_test
  platform.traverse_test platform.deep_test platform.core_test zipwide.keyed_test
  posfold.hash_map_test tintdoc.robustness_test)
set(FAMILY_TEST_SHARDS 3)

if(FAMILY_TESTS)
  enable_testing()
  find_package(GTest REQUIRED)
endif()

# FAMILY_TEST_PCH: the test programs share one precompiled header of GoogleTest and the standard
# library (about a fifth of a test unit's compile time under clang at -O0). Off by default: a
# test then compiles only with what it includes itself.
option(FAMILY_TEST_PCH "Test programs share a precompiled header of GoogleTest and the standard library" OFF)
if(FAMILY_TESTS AND FAMILY_TEST_PCH)
  separate_arguments(family_test_pch_flags UNIX_COMMAND "${FAMILY_TEST_FLAGS}")
  # An executable, as the tests are, so that its code model matches theirs.
  file(WRITE ${PROJECT_BINARY_DIR}/family_test_pch.cpp "// Builds the test programs' precompiled header.\nint main() { return 0; }\n")
  add_executable(family_test_pch ${PROJECT_BINARY_DIR}/family_test_pch.cpp)
  target_compile_options(family_test_pch PRIVATE ${FAMILY_WARNINGS} ${family_test_pch_flags})
  target_link_libraries(family_test_pch PRIVATE GTest::gtest GTest::gmock)
  target_precompile_headers(family_test_pch PRIVATE
    <gtest/gtest.h> <gmock/gmock.h>
    <algorithm> <array> <atomic> <cstddef> <cstdint> <cstdlib> <cstring> <deque> <functional>
    <iterator> <limits> <map> <memory> <mutex> <optional> <set> <span> <sstream> <stdexcept>
    <string> <string_view> <tuple> <type_traits> <unordered_map> <utility> <variant> <vector>)
endif()

# family_library(<name> INCLUDE_DIR <dir> SOURCES ... [DEPENDS ...] [PUBLIC_LIBS ...]
#                [PRIVATE_DIRS ...])
# A shared library of the family, installed with its headers and a CMake package. Headers in
# the folders named by PRIVATE_DIRS (below INCLUDE_DIR) are the implementation's own: not installed.
function(family_library name)
  cmake_parse_arguments(ARG "" "INCLUDE_DIR" "SOURCES;DEPENDS;PUBLIC_LIBS;PRIVATE_DIRS" ${ARGN})
  set(private_patterns)
  foreach(dir IN LISTS ARG_PRIVATE_DIRS)
    list(APPEND private_patterns PATTERN "${dir}" EXCLUDE)
  endforeach()
  add_library(${name} SHARED ${ARG_SOURCES})
  add_library(family::${name} ALIAS ${name})
  target_compile_options(${name} PRIVATE ${FAMILY_WARNINGS})
  if(FAMILY_FUZZ)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
  target_include_directories(${name} PUBLIC
    $<BUILD_INTERFACE:${ARG_INCLUDE_DIR}>
    $<INSTALL_INTERFACE:${FAMILY_INSTALL_INCLUDEDIR}>)
  target_link_libraries(${name} PUBLIC ${ARG_DEPENDS} ${ARG_PUBLIC_LIBS})
  target_compile_features(${name} PUBLIC cxx_std_20)
  # Installed, the family's libraries sit side by side and find each other there, wherever the
  # prefix is (and whatever the loader's search path).
  set_target_properties(${name} PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR}
    INSTALL_RPATH "$ORIGIN")
  target_compile_definitions(${name} PRIVATE FAMILY_PACKAGE="${name}-${PROJECT_VERSION}")

  install(TARGETS ${name} EXPORT ${name}Targets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(DIRECTORY ${ARG_INCLUDE_DIR}/ DESTINATION ${FAMILY_INSTALL_INCLUDEDIR}
    FILES_MATCHING PATTERN "*.hpp"
    PATTERN "tests" EXCLUDE PATTERN "bench" EXCLUDE PATTERN "fuzz" EXCLUDE PATTERN "cmake" EXCLUDE
    ${private_patterns})
  install(EXPORT ${name}Targets NAMESPACE family:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/${name})

  set(FAMILY_CONFIG_DEPENDS ${ARG_DEPENDS})
  list(TRANSFORM FAMILY_CONFIG_DEPENDS REPLACE "^family::" "")
  set(FAMILY_CONFIG_NAME ${name})
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/Config.cmake.in
    ${CMAKE_CURRENT_BINARY_DIR}/${name}Config.cmake
    INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/${name})
  write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/${name}ConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${name}Config.cmake
    ${CMAKE_CURRENT_BINARY_DIR}/${name}ConfigVersion.cmake
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/${name})
endfunction()

# family_tests(<prefix> <dir> LIBS ...): one test program per *_test.cpp in <dir> (with
# FAMILY_TEST_SET=scale, only those that include scale.hpp).
function(family_tests prefix dir)
  if(NOT FAMILY_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  separate_arguments(test_flags UNIX_COMMAND "${FAMILY_TEST_FLAGS}")
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*_test.cpp)
  foreach(src IN LISTS sources)
    get_filename_component(stem ${src} NAME_WE)
    set(target ${prefix}_${stem})
    if(FAMILY_TEST_SET STREQUAL "scale")
      file(STRINGS ${src} scales REGEX "^#include [<\"]scale\\.hpp[>\"]")
      if(NOT scales)
        continue()
      endif()
    endif()
    add_executable(${target} ${src})
    target_compile_options(${target} PRIVATE ${FAMILY_WARNINGS} ${test_flags})
    if(FAMILY_TEST_SCALE_DIVISOR)
      target_compile_definitions(${target} PRIVATE FAMILY_TEST_SCALE_DIVISOR=${FAMILY_TEST_SCALE_DIVISOR})
    endif()
    target_include_directories(${target} PRIVATE ${dir} ${PROJECT_SOURCE_DIR}/tests/support)
    target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
    if(FAMILY_TEST_PCH)
      target_precompile_headers(${target} REUSE_FROM family_test_pch)
    endif()
    set(tests ${prefix}.${stem})
    if(tests IN_LIST FAMILY_SHARDED_TESTS)
      set(tests)
      math(EXPR last "${FAMILY_TEST_SHARDS} - 1")
      foreach(shard RANGE ${last})
        set(test ${prefix}.${stem}.${shard})
        add_test(NAME ${test} COMMAND ${target})
        set_tests_properties(${test} PROPERTIES
          ENVIRONMENT "GTEST_TOTAL_SHARDS=${FAMILY_TEST_SHARDS};GTEST_SHARD_INDEX=${shard}")
        list(APPEND tests ${test})
      endforeach()
    else()
      add_test(NAME ${tests} COMMAND ${target})
    endif()
    set_tests_properties(${tests} PROPERTIES LABELS ${prefix} TIMEOUT 600)
    if("${prefix}.${stem}" IN_LIST FAMILY_SLOW_TESTS)
      set_tests_properties(${tests} PROPERTIES COST 1000)
    endif()
  endforeach()
endfunction()

# family_benchmarks(<prefix> <dir> LIBS ...): one Google Benchmark program per *_bench.cpp.
function(family_benchmarks prefix dir)
  if(NOT FAMILY_BENCH)
    return()
  endif()
  find_package(benchmark QUIET)
  if(NOT benchmark_FOUND)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*_bench.cpp)
  foreach(src IN LISTS sources)
    get_filename_component(stem ${src} NAME_WE)
    add_executable(${prefix}_${stem} ${src})
    target_link_libraries(${prefix}_${stem} PRIVATE ${ARG_LIBS} benchmark::benchmark)
  endforeach()
endfunction()

# family_compile_fail(<test> SOURCE <file> EXPECT <regex> [FLAGS ...] [LABEL <label>]): a test
# that checks every compile-failure case of SOURCE with two runs of the compiler's front end (see
# compile_fail.sh; "<word>" in EXPECT stands for the word each case names). Compile errors do not
# depend on the sanitizers, so these run in the plain build only.
function(family_compile_fail test)
  if(NOT FAMILY_TESTS OR FAMILY_SANITIZE)
    return()
  endif()
  cmake_parse_arguments(ARG "" "SOURCE;EXPECT;LABEL" "FLAGS" ${ARGN})
  add_test(NAME ${test}
    COMMAND bash ${PROJECT_SOURCE_DIR}/cmake/compile_fail.sh ${CMAKE_CXX_COMPILER} ${CMAKE_CXX_COMPILER_ID}
      ${ARG_SOURCE} ${ARG_EXPECT} ${ARG_FLAGS})
  set_tests_properties(${test} PROPERTIES LABELS "${ARG_LABEL}" TIMEOUT 600)
endfunction()
