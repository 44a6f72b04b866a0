# The libFuzzer target for the IDX decoders and the text readers, built with clang++ straight
# from the sources, and a bounded run of it as a test (default preset only).
find_program(GRIDPACK_CLANGXX NAMES clang++ clang++-14)
set(fuzz_dir ${CMAKE_CURRENT_BINARY_DIR}/fuzz)
if(GRIDPACK_CLANGXX)
  file(GLOB fuzz_sources CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/platform/src/*.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/src/Data/*.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/src/Data/IDX/*.cpp
    ${PROJECT_SOURCE_DIR}/wirestring/Data/Serialize/*.cpp)
  file(GLOB fuzz_headers CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/platform/include/platform/*.hpp
    ${CMAKE_CURRENT_SOURCE_DIR}/src/Data/*.hpp
    ${CMAKE_CURRENT_SOURCE_DIR}/src/Data/IDX/*.hpp
    ${PROJECT_SOURCE_DIR}/wirestring/Data/Serialize/*.hpp)
  set(fuzz_bin ${fuzz_dir}/idx_fuzz)
  add_custom_command(OUTPUT ${fuzz_bin}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${fuzz_dir}/work
    COMMAND ${GRIDPACK_CLANGXX} -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined
            "-DFAMILY_PACKAGE=\"gridpack-${PROJECT_VERSION}\""
            -I${PROJECT_SOURCE_DIR}/platform/include -I${CMAKE_CURRENT_SOURCE_DIR}/src
            -I${PROJECT_SOURCE_DIR}/wirestring
            -o ${fuzz_bin} ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/idx_fuzz.cpp ${fuzz_sources}
            -lgmpxx -lgmp -pthread
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/idx_fuzz.cpp ${fuzz_sources} ${fuzz_headers}
    COMMENT "Building the IDX fuzzer with clang++"
    VERBATIM)
  add_custom_target(gridpack_fuzz ALL DEPENDS ${fuzz_bin})
  # New inputs go to the build tree; the seeds in the repository stay as they are.
  add_test(NAME gridpack.fuzz
    COMMAND ${fuzz_bin} ${fuzz_dir}/work ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus
            -max_total_time=60 -max_len=4096 -timeout=10 -rss_limit_mb=1024 -malloc_limit_mb=64
            -artifact_prefix=${fuzz_dir}/ -print_final_stats=1)
  set_tests_properties(gridpack.fuzz PROPERTIES LABELS gridpack TIMEOUT 300)
else()
  add_test(NAME gridpack.fuzz COMMAND sh -c "echo 'clang++ not found: the IDX fuzzer is skipped'; exit 77")
  set_tests_properties(gridpack.fuzz PROPERTIES LABELS gridpack SKIP_RETURN_CODE 77)
endif()
