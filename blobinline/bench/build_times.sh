#!/usr/bin/env bash
# Build-time cost of embedding one large file: blobinline_embed() against the linker's binary
# input (`ld -r -b binary`), each in a CMake + Ninja project of its own, both linking the same
# small main.cpp that reads the bytes through a platform::ByteString (the ld side adds the
# equivalent accessor file that blobinline generates). Prints a Markdown table of the median of
# REPS runs and the ratios.
#
#   blobinline/bench/build_times.sh [BUILD_DIR] [SIZE_MB] [REPS]
#
# BUILD_DIR is a configured build of this repository (default build/release, which this script
# builds and installs into a scratch prefix). Needs cmake, ninja, a C++ compiler and ld.
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$repo/build/release}
size_mb=${2:-100}
reps=${3:-3}
work=$(mktemp -d "${TMPDIR:-/tmp}/blobinline-build-times-XXXXXX")
trap 'rm -rf "$work"' EXIT

cmake --build "$build" >/dev/null
cmake --install "$build" --prefix "$work/prefix" >/dev/null
cxx=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")
cxx=${cxx:-c++}
flags="-std=c++20 -O2"

head -c $((size_mb * 1024 * 1024)) /dev/urandom > "$work/data.bin"

# The program both sides build.
main='#include <cstdio>
#include <platform/bytestring.hpp>
#include "big.hpp"
int main() {
  unsigned sum = 0;
  for (auto b : big()) sum = sum * 31 + b;
  std::printf("%zu %u\n", big().size(), sum);
}'

mkdir -p "$work/ours" "$work/ld"
printf '%s\n' "$main" > "$work/ours/main.cpp"
printf '%s\n' "$main" > "$work/ld/main.cpp"
cat > "$work/ours/big.cpp" <<EOF
#include <Data/BlobInline.hpp>
BLOBINLINE_SPLICE(big, platform::ByteString) { return Data::BlobInline::embedFile("$work/data.bin"); }
EOF
cat > "$work/ours/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.20)
project(ours CXX)
set(CMAKE_CXX_STANDARD 20)
find_package(blobinline REQUIRED)
add_executable(app main.cpp)
blobinline_embed(app big.cpp)
EOF
# The ld side: the object from the linker, and an accessor like the one blobinline generates.
cat > "$work/ld/big.hpp" <<'EOF'
#pragma once
namespace platform {
class ByteString;
}
const platform::ByteString& big();
EOF
cat > "$work/ld/accessor.cpp" <<'EOF'
#include <platform/bytestring.hpp>
#include "big.hpp"
extern "C" const unsigned char _binary_data_bin_start[];
extern "C" const unsigned char _binary_data_bin_end[];
const platform::ByteString& big() {
  static const platform::ByteString b = platform::ByteString::unsafeFromStatic(
      _binary_data_bin_start, static_cast<std::size_t>(_binary_data_bin_end - _binary_data_bin_start));
  return b;
}
EOF
cat > "$work/ld/CMakeLists.txt" <<EOF
cmake_minimum_required(VERSION 3.20)
project(ld CXX)
set(CMAKE_CXX_STANDARD 20)
find_package(platform REQUIRED)
add_custom_command(OUTPUT data_bin.o
  COMMAND ld -r -b binary -o \${CMAKE_CURRENT_BINARY_DIR}/data_bin.o data.bin
  DEPENDS $work/data.bin WORKING_DIRECTORY $work VERBATIM)
add_executable(app main.cpp accessor.cpp data_bin.o)
target_link_libraries(app PRIVATE family::platform)
EOF

now() { date +%s.%N; }
timed() {  # seconds of "$@"
  local t0 t1
  t0=$(now)
  "$@" >/dev/null
  t1=$(now)
  echo "$t1 - $t0" | bc -l
}
median() { tr ' ' '\n' | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

declare -A result
for side in ours ld; do
  cold=() warm=()
  for ((i = 0; i < reps; i++)); do
    rm -rf "$work/$side/build"
    cmake -S "$work/$side" -B "$work/$side/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
    cold+=("$(timed cmake --build "$work/$side/build")")
    touch "$work/data.bin"
    warm+=("$(timed cmake --build "$work/$side/build")")
  done
  "$work/$side/build/app" > "$work/$side.out"
  result[$side.cold]=$(echo "${cold[*]}" | median)
  result[$side.warm]=$(echo "${warm[*]}" | median)
done
cmp -s "$work/ours.out" "$work/ld.out" || { echo "the two programs disagree" >&2; exit 1; }

# Single compiles, with the flags of the builds above.
gen="$work/ours/build/blobinline/app"
inc="-I$work/prefix/include -I$gen"
printf '#include "big.hpp"\nconst void* use() { return reinterpret_cast<const void*>(&big); }\n' > "$work/includer.cpp"
printf 'const void* use() { return nullptr; }\n' > "$work/plain.cpp"
single() {  # median seconds of compiling $1
  local ts=()
  for ((i = 0; i < reps; i++)); do ts+=("$(timed "$cxx" $flags $inc -c "$1" -o "$work/single.o")"); done
  echo "${ts[*]}" | median
}
result[gen.cpp]=$(single "$gen/big.cpp")
result[gen.data]=$(single "$gen/big.data.cpp")
result[includer]=$(single "$work/includer.cpp")
result[plain]=$(single "$work/plain.cpp")
result[accessor]=$(single "$work/ld/accessor.cpp")

ratio() { printf '%.2f' "$(echo "$1 / $2" | bc -l)"; }
secs() { printf '%.2f s' "$1"; }
echo "| what ($size_mb MiB file, median of $reps) | blobinline | ld -r -b binary | ratio |"
echo "|---|---|---|---|"
echo "| cold build (cmake --build after configuring) | $(secs "${result[ours.cold]}") | $(secs "${result[ld.cold]}") | $(ratio "${result[ours.cold]}" "${result[ld.cold]}") |"
echo "| rebuild after touching the file | $(secs "${result[ours.warm]}") | $(secs "${result[ld.warm]}") | $(ratio "${result[ours.warm]}" "${result[ld.warm]}") |"
echo "| compile the generated big.cpp / the ld side's accessor.cpp | $(secs "${result[gen.cpp]}") | $(secs "${result[accessor]}") | |"
echo "| compile the generated big.data.cpp (.incbin of the file) | $(secs "${result[gen.data]}") | | |"
echo "| compile a file that includes big.hpp / one that includes nothing | $(secs "${result[includer]}") | $(secs "${result[plain]}") | |"
