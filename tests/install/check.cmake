# Installs the built tree into a scratch prefix, then, as a user would, builds an outside
# project against it with find_package: one program per installed package calling only that
# package's functions, and one program including every installed header in alphabetical order
# and in reverse, and the README's code blocks. Runs each program with the loader's default
# search path only.
cmake_policy(VERSION 3.25)
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
  RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "install failed: ${rc}")
endif()

find_program(READELF readelf REQUIRED)
# The NEEDED entries and the run path of an ELF file.
function(dynamic_section file needed_var runpath_var)
  execute_process(COMMAND ${READELF} -d ${file} OUTPUT_VARIABLE dyn RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "readelf failed on ${file}")
  endif()
  string(REGEX MATCHALL "Shared library: \\[[^]]*\\]" needed "${dyn}")
  list(TRANSFORM needed REPLACE "Shared library: \\[([^]]*)\\]" "\\1")
  set(runpath "")
  if(dyn MATCHES "\\((RUNPATH|RPATH)\\)[^[]*\\[([^]]*)\\]")
    set(runpath "${CMAKE_MATCH_2}")
  endif()
  set(${needed_var} "${needed}" PARENT_SCOPE)
  set(${runpath_var} "${runpath}" PARENT_SCOPE)
endfunction()

# Every installed library finds the others beside it.
file(GLOB libraries ${prefix}/${LIBDIR}/lib*.so.*.*.*)
if(NOT libraries)
  message(FATAL_ERROR "no shared library installed under ${prefix}/${LIBDIR}")
endif()
foreach(library IN LISTS libraries)
  dynamic_section(${library} needed runpath)
  if(NOT runpath STREQUAL "$ORIGIN")
    message(FATAL_ERROR "${library} has run path '${runpath}', not '$ORIGIN'")
  endif()
endforeach()

# The packages, and an outside program for each.
file(GLOB package_dirs LIST_DIRECTORIES true ${prefix}/${LIBDIR}/cmake/*)
set(packages "")
foreach(dir IN LISTS package_dirs)
  get_filename_component(package ${dir} NAME)
  if(NOT EXISTS ${SOURCE_DIR}/tests/install/consumer/${package}.cpp)
    message(FATAL_ERROR "package ${package} has no outside program: add "
      "tests/install/consumer/${package}.cpp, calling only that package's functions")
  endif()
  list(APPEND packages ${package})
endforeach()

# Headers sit in the family's own folder, nothing else beside it.
set(include_dir ${prefix}/${INCLUDEDIR})
get_filename_component(include_parent ${include_dir} DIRECTORY)
file(GLOB beside LIST_DIRECTORIES true ${include_parent}/*)
list(REMOVE_ITEM beside ${include_dir})
if(beside)
  message(FATAL_ERROR "installed beside the family's header folder: ${beside}")
endif()

# Every installed header, in alphabetical order (ignoring case) and in reverse.
file(GLOB_RECURSE headers RELATIVE ${include_dir} ${include_dir}/*.hpp)
if(NOT headers)
  message(FATAL_ERROR "no header installed under ${include_dir}")
endif()
list(SORT headers CASE INSENSITIVE)
set(forward "")
foreach(header IN LISTS headers)
  string(APPEND forward "#include <${header}>\n")
endforeach()
list(REVERSE headers)
set(backward "")
foreach(header IN LISTS headers)
  string(APPEND backward "#include <${header}>\n")
endforeach()
file(WRITE ${WORK_DIR}/headers/alphabetical.cpp "${forward}")
file(WRITE ${WORK_DIR}/headers/reverse.cpp "${backward}")

# The README's C++ code blocks, taken from the README itself. A block whose first line is
# "// <file>: ..." is that file of the README's blobinline project, kept as written, beside the
# section's cmake block (the project's CMakeLists.txt). Every other block is a program of the
# section's package: its #include lines, then the rest as the body of main.
file(READ ${SOURCE_DIR}/README.md readme)
set(readme_dir ${WORK_DIR}/readme)
set(readme_sources "")
set(readme_project "")
set(position 0)
set(count 0)
while(TRUE)
  string(SUBSTRING "${readme}" ${position} -1 rest)
  string(REGEX MATCH "\n```(cpp|cmake)\n" fence "${rest}")
  if(NOT fence)
    break()
  endif()
  set(language ${CMAKE_MATCH_1})
  string(FIND "${rest}" "${fence}" start)
  string(LENGTH "${fence}" fence_length)
  math(EXPR start "${position} + ${start} + ${fence_length}")
  string(SUBSTRING "${readme}" ${start} -1 rest)
  string(FIND "${rest}" "\n```\n" length)
  if(length EQUAL -1)
    message(FATAL_ERROR "README.md: a code block from offset ${start} is not closed")
  endif()
  math(EXPR length "${length} + 1")
  string(SUBSTRING "${readme}" ${start} ${length} block)
  math(EXPR position "${start} + ${length}")
  # The section: the last level-two heading before the block.
  string(SUBSTRING "${readme}" 0 ${start} before)
  string(FIND "${before}" "\n## " heading REVERSE)
  math(EXPR heading "${heading} + 4")
  string(SUBSTRING "${before}" ${heading} -1 section)
  string(REGEX REPLACE "\n.*" "" section "${section}")
  if(block MATCHES "^// ([A-Za-z0-9_.]+):")
    file(WRITE ${readme_dir}/${section}/${CMAKE_MATCH_1} "${block}")
    set(readme_project ${section})
  elseif(language STREQUAL "cmake")
    file(WRITE ${readme_dir}/${section}/CMakeLists.txt
      "cmake_minimum_required(VERSION 3.25)\nproject(readme LANGUAGES CXX)\n${block}")
  else()
    if(NOT EXISTS ${SOURCE_DIR}/tests/install/consumer/${section}.cpp)
      message(FATAL_ERROR "README.md: a C++ block under '## ${section}', not a package's section")
    endif()
    string(REGEX MATCHALL "#include [^\n]*\n" includes "${block}")
    string(REGEX REPLACE "#include [^\n]*\n" "" body "${block}")
    string(JOIN "" includes ${includes})
    math(EXPR count "${count} + 1")
    set(source ${readme_dir}/readme_${section}_${count}.cpp)
    file(WRITE ${source} "${includes}\nint main() {\n${body}}\n")
    list(APPEND readme_sources ${source})
  endif()
endwhile()
if(NOT readme_sources OR NOT readme_project)
  message(FATAL_ERROR "README.md: no C++ block found")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -G Ninja -S ${SOURCE_DIR}/tests/install/consumer
  -B ${WORK_DIR}/build -DCMAKE_PREFIX_PATH=${prefix}
  "-DFAMILY_PACKAGES=${packages}"
  "-DHEADER_SOURCES=${WORK_DIR}/headers/alphabetical.cpp;${WORK_DIR}/headers/reverse.cpp"
  "-DREADME_SOURCES=${readme_sources}"
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "configuring the outside project failed: ${rc}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR}/build RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "building the outside project failed: ${rc}")
endif()

# The operations of jovelform, wirestring, keyline, posfold and zipwide take and give platform
# values, so their programs call the platform too.
set(calls_platform platform jovelform wirestring keyline posfold zipwide)
foreach(package IN LISTS packages)
  set(program ${WORK_DIR}/build/use_${package})
  dynamic_section(${program} needed runpath)
  if(EXISTS ${prefix}/${LIBDIR}/lib${package}.so AND NOT "lib${package}.so.0" IN_LIST needed)
    message(FATAL_ERROR "use_${package} does not load lib${package} (it loads: ${needed})")
  endif()
  if(NOT package IN_LIST calls_platform AND "libplatform.so.0" IN_LIST needed)
    message(FATAL_ERROR "use_${package} calls the platform library directly; it must call only "
      "${package}'s functions, so that its run shows lib${package} finding what it needs itself")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH ${program}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "use_${package} failed (${rc}): ${out}${err}")
  endif()
  string(STRIP "${out}" out)
  message(STATUS "use_${package}: ${out}")
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH ${WORK_DIR}/build/all_headers
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "all_headers failed (${rc}): ${out}${err}")
endif()

# Every installed header compiled by clang, if installed, with warnings as errors and the headers
# included as the user's own (not as system headers, whose warnings are hidden). What the headers'
# templates do when instantiated, clang checks in the sanitizer build, which it compiles.
find_program(CLANGXX clang++)
if(CLANGXX)
  execute_process(COMMAND ${CMAKE_COMMAND} -G Ninja -S ${SOURCE_DIR}/tests/install/consumer
    -B ${WORK_DIR}/clang -DCMAKE_CXX_COMPILER=${CLANGXX} -DCMAKE_PREFIX_PATH=${prefix}
    "-DCMAKE_CXX_FLAGS=-Wall -Wextra -Wpedantic -Werror" -DCMAKE_NO_SYSTEM_FROM_IMPORTED=ON
    "-DFAMILY_PACKAGES=${packages}"
    "-DHEADER_SOURCES=${WORK_DIR}/headers/alphabetical.cpp;${WORK_DIR}/headers/reverse.cpp"
    RESULT_VARIABLE rc OUTPUT_QUIET)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "configuring the outside project with clang failed: ${rc}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR}/clang --target all_headers RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "building the outside project with clang (-Werror) failed: ${rc}")
  endif()
endif()

# GMP outside the system's paths: the platform package finds it under GMP_ROOT (an empty stand-in
# is enough to configure) and its target links GMP's imported targets, not bare library names.
set(gmp_root ${WORK_DIR}/gmp)
foreach(stand_in include/gmp.h include/gmpxx.h lib/libgmp.so lib/libgmpxx.so)
  file(WRITE ${gmp_root}/${stand_in} "")
endforeach()
file(WRITE ${WORK_DIR}/gmp_project/CMakeLists.txt [=[
cmake_minimum_required(VERSION 3.25)
project(gmp_check LANGUAGES CXX)
find_package(platform REQUIRED)
get_target_property(location GMP::gmp IMPORTED_LOCATION)
get_target_property(location_xx GMP::gmpxx IMPORTED_LOCATION)
if(NOT location STREQUAL "${GMP_ROOT}/lib/libgmp.so" OR NOT location_xx STREQUAL "${GMP_ROOT}/lib/libgmpxx.so")
  message(FATAL_ERROR "GMP found at ${location} and ${location_xx}, not under ${GMP_ROOT}")
endif()
get_target_property(links family::platform INTERFACE_LINK_LIBRARIES)
if(NOT "GMP::gmpxx" IN_LIST links)
  message(FATAL_ERROR "family::platform links ${links}")
endif()
]=])
execute_process(COMMAND ${CMAKE_COMMAND} -S ${WORK_DIR}/gmp_project -B ${WORK_DIR}/gmp_project/build
  -DCMAKE_PREFIX_PATH=${prefix} -DGMP_ROOT=${gmp_root} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the platform package does not take GMP from GMP_ROOT: ${out}${err}")
endif()

# The README's programs, each in a scratch directory of its own (they write files).
foreach(source IN LISTS readme_sources)
  get_filename_component(name ${source} NAME_WE)
  file(MAKE_DIRECTORY ${readme_dir}/run/${name})
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH ${WORK_DIR}/build/${name}
    WORKING_DIRECTORY ${readme_dir}/run/${name}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the README's ${name} failed (${rc}): ${out}${err}")
  endif()
endforeach()

# The README's blobinline project, with what its text asks for: the project root's marker file
# and the embedded file.
set(project_dir ${readme_dir}/${readme_project})
file(WRITE ${project_dir}/app.tarvo "")
file(WRITE ${project_dir}/img/logo.png "not really a picture\n")
execute_process(COMMAND ${CMAKE_COMMAND} -G Ninja -S ${project_dir} -B ${project_dir}/build
  -DCMAKE_PREFIX_PATH=${prefix} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "configuring the README's ${readme_project} project failed: ${rc}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${project_dir}/build RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "building the README's ${readme_project} project failed: ${rc}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH ${project_dir}/build/app
  WORKING_DIRECTORY ${project_dir}/build RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the README's ${readme_project} program failed (${rc}): ${out}${err}")
endif()
string(STRIP "${out}" out)
message(STATUS "the README's ${readme_project} program: ${out}")
