# GMP for the platform's targets (GMP::gmpxx, GMP::gmp), found by the module installed beside
# this file; GMP_ROOT or CMAKE_PREFIX_PATH point to an installation outside the system's paths.
set(_platform_module_path "${CMAKE_MODULE_PATH}")
list(PREPEND CMAKE_MODULE_PATH "${CMAKE_CURRENT_LIST_DIR}")
find_dependency(GMP)
set(CMAKE_MODULE_PATH "${_platform_module_path}")
unset(_platform_module_path)
