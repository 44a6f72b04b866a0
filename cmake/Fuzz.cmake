# libFuzzer targets, built and run in the sanitizer build only, and the seeds' test.
#
# The sanitizer preset builds with clang++, and there the family's libraries carry libFuzzer's
# coverage instrumentation (-fsanitize=fuzzer-no-link, see family_library): a fuzzer is a normal
# executable linking those libraries, built in parallel with the rest. The tests link the same
# libraries; the sanitizer runtime gives the coverage hooks their default (empty) bodies there.
#
# family_fuzzer(<name> LIBRARY <lib> SOURCE <file> [LIBS <lib>...] [LINK <lib or flag>...]
#               [MAX_LEN <n>])
#   builds build/<preset>/fuzz/<name>/<name> from SOURCE, linking platform, LIBS and LINK, writes
#   build/<preset>/fuzz/<name>/run [--fresh] SECONDS [libFuzzer options] (the seeds in
#   <lib>/fuzz/corpus/<name without _fuzz>, new inputs and findings in the build tree), and
#   registers the test <lib>.<name>: a run of FAMILY_FUZZ_SECONDS (15) from the seeds alone. In every build, the
#   test program <lib>_fuzz_cases_test, when there is one, gets FAMILY_FUZZ_CORPUS, the folder
#   of the library's seeds.
include_guard(GLOBAL)

set(FAMILY_FUZZ_SECONDS 15 CACHE STRING "Length of the bounded fuzzer runs of the tests, in seconds")

function(family_fuzzer name)
  cmake_parse_arguments(ARG "" "LIBRARY;SOURCE;MAX_LEN" "LIBS;LINK" ${ARGN})
  # The library's fuzz_cases_test compares the seeds with what the encoders write.
  if(TARGET ${ARG_LIBRARY}_fuzz_cases_test)
    target_compile_definitions(${ARG_LIBRARY}_fuzz_cases_test PRIVATE
      FAMILY_FUZZ_CORPUS="${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus")
  endif()
  if(NOT (FAMILY_TESTS AND FAMILY_SANITIZE))
    return()
  endif()
  if(NOT ARG_MAX_LEN)
    set(ARG_MAX_LEN 4096)
  endif()
  string(REGEX REPLACE "_fuzz$" "" short ${name})
  set(test_name ${ARG_LIBRARY}.${name})
  if(NOT FAMILY_FUZZ)
    add_test(NAME ${test_name} COMMAND sh -c "echo 'the fuzzers need clang++ as the compiler of this build: ${name} is skipped'; exit 77")
    set_tests_properties(${test_name} PROPERTIES LABELS ${ARG_LIBRARY} SKIP_RETURN_CODE 77)
    return()
  endif()
  set(dir ${PROJECT_BINARY_DIR}/fuzz/${name})
  add_executable(${name} ${ARG_SOURCE})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer ${FAMILY_WARNINGS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  target_link_libraries(${name} PRIVATE platform ${ARG_LIBS} ${ARG_LINK})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${dir})
  set(bin ${dir}/${name})
  # New inputs go to the build tree; the seeds in the repository stay as they are.
  set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/${short})
  # --fresh: from the seeds alone, new inputs to an emptied folder (the tests' bounded runs, whose
  # time then does not grow with what earlier runs kept).
  file(WRITE ${dir}/run "#!/bin/sh\n# ${name} for SECONDS, from the seeds in ${corpus} and the inputs earlier runs kept.\n"
    "# Usage: run [--fresh] SECONDS [libFuzzer options]\n"
    "work=${dir}/work\n"
    "if [ \"$1\" = --fresh ]; then work=${dir}/fresh; rm -rf $work; shift; fi\n"
    "seconds=$1\nshift\nmkdir -p $work\n"
    "exec ${bin} $work ${corpus} -max_total_time=$seconds -max_len=${ARG_MAX_LEN} -timeout=10 "
    "-rss_limit_mb=1024 -malloc_limit_mb=64 -artifact_prefix=${dir}/ -print_final_stats=1 \"$@\"\n")
  file(CHMOD ${dir}/run PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
    WORLD_READ WORLD_EXECUTE)
  add_test(NAME ${test_name} COMMAND ${dir}/run --fresh ${FAMILY_FUZZ_SECONDS})
  set_tests_properties(${test_name} PROPERTIES LABELS ${ARG_LIBRARY} TIMEOUT 300 COST 1000)
endfunction()
