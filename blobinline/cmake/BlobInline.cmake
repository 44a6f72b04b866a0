# blobinline_embed(<target> <declaration-file> [NAMESPACE <ns>] [INCLUDES <header>...])
#
# Builds a generator from <declaration-file> (a C++ file of BLOBINLINE_SPLICE definitions, not
# part of <target>), runs it at build time and compiles what it writes into <target>: a header
# <stem>.hpp declaring `const T& name();` per splice, and source files defining them. The
# header can be included as "<stem>.hpp" and as "<dir>/<stem>.hpp", <dir> being the
# declaration's directory relative to the calling CMakeLists.txt; the second form tells apart
# two declarations of one target with the same stem (a/assets.cpp, b/assets.cpp). The
# generator runs in the current source directory, so relative paths are relative to the
# directory of the calling CMakeLists.txt; it writes a depfile naming every file it embedded,
# so that a change to one of them rebuilds <target>. INCLUDES names headers that the value
# types need beyond the platform's and the standard library's.
include_guard(GLOBAL)

# The depfile holds absolute paths and CMake hands it on to the build tool (required by the
# Makefile generators anyway, and the same for Ninja).
if(POLICY CMP0116)
  cmake_policy(SET CMP0116 NEW)
endif()

function(blobinline_embed target declaration)
  cmake_parse_arguments(ARG "" "NAMESPACE" "INCLUDES" ${ARGN})
  get_filename_component(decl "${declaration}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  get_filename_component(stem "${decl}" NAME_WE)
  get_filename_component(decl_dir "${decl}" DIRECTORY)
  file(RELATIVE_PATH rel_dir "${CMAKE_CURRENT_SOURCE_DIR}" "${decl_dir}")
  # A declaration outside of the source directory: its ".." steps stay inside the output tree.
  string(REGEX REPLACE "(^|/)\\.\\.(/|$)" "\\1__\\2" rel_dir "${rel_dir}")
  string(REGEX REPLACE "(^|/)\\.\\.(/|$)" "\\1__\\2" rel_dir "${rel_dir}")
  set(include_root "${CMAKE_CURRENT_BINARY_DIR}/blobinline/${target}")
  if(rel_dir STREQUAL "")
    set(out_dir "${include_root}")
  else()
    set(out_dir "${include_root}/${rel_dir}")
  endif()
  string(MD5 decl_hash "${decl}")
  string(SUBSTRING "${decl_hash}" 0 8 decl_hash)
  string(MAKE_C_IDENTIFIER "${stem}" stem_id)
  set(generator "${target}_blobinline_${stem_id}_${decl_hash}")
  set(main_src "${CMAKE_CURRENT_BINARY_DIR}/blobinline/generator_main.cpp")
  file(CONFIGURE OUTPUT "${main_src}" CONTENT
"// The generator's entry point (declared here: the full code-generation header is not needed).
namespace platform::codegen {
int generatorMain(int argc, char** argv);
}
int main(int argc, char** argv) { return platform::codegen::generatorMain(argc, argv); }
")
  add_executable(${generator} "${decl}" "${main_src}")
  target_link_libraries(${generator} PRIVATE family::blobinline)

  set(args --source "${decl}" --output-dir "${out_dir}" --stem "${stem}"
    --depfile "${out_dir}/${stem}.d")
  if(ARG_NAMESPACE)
    list(APPEND args --namespace "${ARG_NAMESPACE}")
  endif()
  foreach(header IN LISTS ARG_INCLUDES)
    list(APPEND args --include "${header}")
  endforeach()
  # The first output is the one written every time, and the target of the depfile.
  set(outputs "${out_dir}/${stem}.data.cpp" "${out_dir}/${stem}.cpp" "${out_dir}/${stem}.hpp")
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND ${generator} ${args}
    DEPENDS ${generator}
    DEPFILE "${out_dir}/${stem}.d"
    WORKING_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}"
    COMMENT "Generating the embedded data of ${declaration}"
    VERBATIM)
  target_sources(${target} PRIVATE ${outputs})
  target_include_directories(${target} PRIVATE "${include_root}" "${out_dir}")
  target_link_libraries(${target} PRIVATE family::blobinline)
endfunction()
