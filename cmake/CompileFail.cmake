# One case of a compile-failure test, run by CTest in script mode:
#   cmake -DCXX=<compiler> -DSOURCE=<file> -DCASE=<n> "-DFLAGS=<flag;...>" "-DEXPECT=<regex>"
#         -P CompileFail.cmake
# Checks SOURCE with -DCASE=<n> (-fsyntax-only: the diagnostics come from the front end, so no
# code is generated). Case 0 must compile; any other case must fail with a message matching
# EXPECT, so that a failure for another reason is reported as such.
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${CXX} -std=c++20 -fsyntax-only ${FLAGS} -DCASE=${CASE} ${SOURCE}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(CASE EQUAL 0)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "case 0 (no misuse) does not compile:\n${out}")
  endif()
  message(STATUS "case 0: compiles")
elseif(rc EQUAL 0)
  message(FATAL_ERROR "case ${CASE}: compiled, expected a diagnostic matching '${EXPECT}'")
elseif(NOT out MATCHES "${EXPECT}")
  message(FATAL_ERROR "case ${CASE}: failed for another reason (expected '${EXPECT}'):\n${out}")
else()
  message(STATUS "case ${CASE}: diagnosed ('${EXPECT}')")
endif()
