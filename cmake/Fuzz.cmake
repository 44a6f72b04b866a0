# libFuzzer targets, built and run in the sanitizer build only, and the seeds' test.
#
# libFuzzer needs clang++ and the family is built with the project's compiler, so the sources of
# each library a fuzzer uses are compiled again by clang++ with the sanitizers: once per library
# (each source on its own, in parallel with the rest of the build, rebuilt when a header it
# includes changes), and the objects are shared by every fuzzer that links that library.
#
# family_fuzzer(<name> LIBRARY <lib> SOURCE <file> [LIBS <lib>...] [LINK <flag>...]
#               [MAX_LEN <n>])
#   builds build/<preset>/fuzz/<name>/<name> from SOURCE and the objects of LIBS and platform,
#   writes build/<preset>/fuzz/<name>/run [--fresh] SECONDS [libFuzzer options] (the seeds in
#   <lib>/fuzz/corpus/<name without _fuzz>, new inputs and findings in the build tree), and
#   registers the test <lib>.<name>: a run of FAMILY_FUZZ_SECONDS (15) from the seeds alone. In every build, the
#   test program <lib>_fuzz_cases_test, when there is one, gets FAMILY_FUZZ_CORPUS, the folder
#   of the library's seeds.
include_guard(GLOBAL)

find_program(FAMILY_CLANGXX NAMES clang++ clang++-14)
set(FAMILY_FUZZ_SECONDS 15 CACHE STRING "Length of the bounded fuzzer runs of the tests, in seconds")
# The compile command of one source with the usage requirements of `lib` (include folders and
# definitions, its dependencies' too), and the extra arguments.
function(family_fuzz_compile lib src obj)
  # Line tables are enough for the sanitizers' reports.
  set(flags -std=c++20 -O1 -gline-tables-only -fsanitize=fuzzer-no-link,address,undefined)
  get_filename_component(obj_dir ${obj} DIRECTORY)
  file(MAKE_DIRECTORY ${obj_dir})
  set(incs "$<TARGET_PROPERTY:${lib},INCLUDE_DIRECTORIES>")
  set(defs "$<TARGET_PROPERTY:${lib},COMPILE_DEFINITIONS>")
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${src})
  add_custom_command(OUTPUT ${obj}
    COMMAND ${FAMILY_CLANGXX} ${flags} "$<$<BOOL:${incs}>:-I$<JOIN:${incs},;-I>>"
            "$<$<BOOL:${defs}>:-D$<JOIN:${defs},;-D>>" ${ARGN} -MD -MF ${obj}.d -c ${src} -o ${obj}
    DEPENDS ${src}
    DEPFILE ${obj}.d
    COMMENT "Building for the fuzzers: ${rel}"
    COMMAND_EXPAND_LISTS VERBATIM)
endfunction()

# The sources of library `lib` compiled for the fuzzers once (target fuzzobj_<lib>); the object
# list is the global property FAMILY_FUZZ_OBJECTS_<lib>.
function(family_fuzz_objects lib)
  if(TARGET fuzzobj_${lib})
    return()
  endif()
  get_target_property(srcs ${lib} SOURCES)
  get_target_property(src_dir ${lib} SOURCE_DIR)
  set(objs)
  foreach(src IN LISTS srcs)
    if(NOT IS_ABSOLUTE ${src})
      set(src ${src_dir}/${src})
    endif()
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${src})
    set(obj ${PROJECT_BINARY_DIR}/fuzz/obj/${rel}.o)
    family_fuzz_compile(${lib} ${src} ${obj})
    list(APPEND objs ${obj})
  endforeach()
  add_custom_target(fuzzobj_${lib} DEPENDS ${objs})
  set_property(GLOBAL PROPERTY FAMILY_FUZZ_OBJECTS_${lib} ${objs})
endfunction()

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
  if(NOT FAMILY_CLANGXX)
    add_test(NAME ${test_name} COMMAND sh -c "echo 'clang++ not found: ${name} is skipped'; exit 77")
    set_tests_properties(${test_name} PROPERTIES LABELS ${ARG_LIBRARY} SKIP_RETURN_CODE 77)
    return()
  endif()
  set(dir ${PROJECT_BINARY_DIR}/fuzz/${name})
  set(libs platform ${ARG_LIBS})
  list(REMOVE_DUPLICATES libs)
  set(objs)
  foreach(lib IN LISTS libs)
    family_fuzz_objects(${lib})
    get_property(lib_objs GLOBAL PROPERTY FAMILY_FUZZ_OBJECTS_${lib})
    list(APPEND objs ${lib_objs})
  endforeach()
  list(GET libs -1 last)
  set(main_obj ${dir}/obj/${name}.o)
  family_fuzz_compile(${last} ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_SOURCE} ${main_obj}
    -I${PROJECT_SOURCE_DIR}/tests/support)
  set(bin ${dir}/${name})
  add_custom_command(OUTPUT ${bin}
    COMMAND ${FAMILY_CLANGXX} -fsanitize=fuzzer,address,undefined -o ${bin} ${main_obj} ${objs}
            ${ARG_LINK} -lgmpxx -lgmp -pthread
    DEPENDS ${main_obj} ${objs}
    COMMENT "Linking the fuzzer ${name}"
    VERBATIM)
  add_custom_target(${name} ALL DEPENDS ${bin})
  foreach(lib IN LISTS libs)
    add_dependencies(${name} fuzzobj_${lib})
  endforeach()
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
