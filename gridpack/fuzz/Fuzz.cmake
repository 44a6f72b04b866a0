# The libFuzzer target for the IDX decoders and the text readers and a bounded run of it as a
# test, in the sanitizer build only. libFuzzer needs clang++, and the family is built with the
# project's compiler, so each source is compiled by clang++ on its own (in parallel, rebuilt
# when a header it includes changes) and the objects are linked into the fuzzer.
find_program(GRIDPACK_CLANGXX NAMES clang++ clang++-14)
set(fuzz_dir ${CMAKE_CURRENT_BINARY_DIR}/fuzz)
if(GRIDPACK_CLANGXX)
  file(GLOB fuzz_sources CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/platform/src/*.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/src/Data/*.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/src/Data/IDX/*.cpp
    ${PROJECT_SOURCE_DIR}/wirestring/Data/Serialize/*.cpp)
  list(PREPEND fuzz_sources ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/idx_fuzz.cpp)
  # Line tables are enough for the sanitizers' reports.
  set(fuzz_flags -std=c++20 -O1 -gline-tables-only -fsanitize=fuzzer-no-link,address,undefined
    "-DFAMILY_PACKAGE=\"gridpack-${PROJECT_VERSION}\""
    -I${PROJECT_SOURCE_DIR}/platform/include -I${CMAKE_CURRENT_SOURCE_DIR}/src
    -I${PROJECT_SOURCE_DIR}/wirestring)
  set(fuzz_objects)
  foreach(src IN LISTS fuzz_sources)
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${src})
    set(obj ${fuzz_dir}/obj/${rel}.o)
    get_filename_component(obj_dir ${obj} DIRECTORY)
    file(MAKE_DIRECTORY ${obj_dir})
    add_custom_command(OUTPUT ${obj}
      COMMAND ${GRIDPACK_CLANGXX} ${fuzz_flags} -MD -MF ${obj}.d -c ${src} -o ${obj}
      DEPENDS ${src}
      DEPFILE ${obj}.d
      COMMENT "Building the IDX fuzzer: ${rel}"
      VERBATIM)
    list(APPEND fuzz_objects ${obj})
  endforeach()
  set(fuzz_bin ${fuzz_dir}/idx_fuzz)
  add_custom_command(OUTPUT ${fuzz_bin}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${fuzz_dir}/work
    COMMAND ${GRIDPACK_CLANGXX} -fsanitize=fuzzer,address,undefined -o ${fuzz_bin} ${fuzz_objects}
            -lgmpxx -lgmp -pthread
    DEPENDS ${fuzz_objects}
    COMMENT "Linking the IDX fuzzer"
    VERBATIM)
  add_custom_target(gridpack_fuzz ALL DEPENDS ${fuzz_bin})
  # New inputs go to the build tree; the seeds in the repository stay as they are.
  add_test(NAME gridpack.fuzz
    COMMAND ${fuzz_bin} ${fuzz_dir}/work ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus
            -max_total_time=60 -max_len=4096 -timeout=10 -rss_limit_mb=1024 -malloc_limit_mb=64
            -artifact_prefix=${fuzz_dir}/ -print_final_stats=1)
  set_tests_properties(gridpack.fuzz PROPERTIES LABELS gridpack TIMEOUT 300 COST 1000)
else()
  add_test(NAME gridpack.fuzz COMMAND sh -c "echo 'clang++ not found: the IDX fuzzer is skipped'; exit 77")
  set_tests_properties(gridpack.fuzz PROPERTIES LABELS gridpack SKIP_RETURN_CODE 77)
endif()
