# blobinline_embed(<target> <declaration-file> [NAMESPACE <ns>] [INCLUDES <header>...])
#
# Builds a generator from <declaration-file> (a C++ file of BLOBINLINE_SPLICE definitions, not
# part of <target>), runs it at build time and compiles what it writes into <target>: a header
# <stem>.hpp (on <target>'s include path) declaring `const T& name();` per splice, and a source
# file defining them. The generator runs in the current source directory, so relative paths are
# relative to the directory of the calling CMakeLists.txt; it writes a depfile naming every file
# it embedded, so that a change to one of them rebuilds <target>. INCLUDES names extra headers
# that the value types need.
include_guard(GLOBAL)

function(blobinline_embed target declaration)
  cmake_parse_arguments(ARG "" "NAMESPACE" "INCLUDES" ${ARGN})
  get_filename_component(decl "${declaration}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  get_filename_component(stem "${decl}" NAME_WE)
  set(out_dir "${CMAKE_CURRENT_BINARY_DIR}/blobinline/${target}")
  set(generator "${target}_blobinline_${stem}")
  set(main_src "${CMAKE_CURRENT_BINARY_DIR}/blobinline/generator_main.cpp")
  file(CONFIGURE OUTPUT "${main_src}" CONTENT
"#include <platform/codegen.hpp>
int main(int argc, char** argv) { return platform::codegen::generatorMain(argc, argv); }
")
  add_executable(${generator} "${decl}" "${main_src}")
  target_link_libraries(${generator} PRIVATE family::blobinline)

  set(args --source "${decl}" --output-dir "${out_dir}" --stem "${stem}"
    --depfile "${out_dir}/${stem}.d" --include Data/BlobInline.hpp)
  if(ARG_NAMESPACE)
    list(APPEND args --namespace "${ARG_NAMESPACE}")
  endif()
  foreach(header IN LISTS ARG_INCLUDES)
    list(APPEND args --include "${header}")
  endforeach()
  add_custom_command(
    OUTPUT "${out_dir}/${stem}.cpp" "${out_dir}/${stem}.hpp"
    COMMAND ${generator} ${args}
    DEPENDS ${generator}
    DEPFILE "${out_dir}/${stem}.d"
    WORKING_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}"
    COMMENT "Generating the embedded data of ${declaration}"
    VERBATIM)
  target_sources(${target} PRIVATE "${out_dir}/${stem}.cpp" "${out_dir}/${stem}.hpp")
  target_include_directories(${target} PRIVATE "${out_dir}")
  target_link_libraries(${target} PRIVATE family::blobinline)
endfunction()
