#!/usr/bin/env bash
# Installs the built tree into a scratch prefix, then compiles each installed header on its own
# (a file holding only its #include, -fsyntax-only, warnings as errors), a few at a time: a header
# that needs another one included before it fails here.
#   headers_alone.sh <build dir> <work dir> <compiler> <include dir below the prefix> [jobs]
set -euo pipefail
build=$1 work=$2 cxx=$3 incdir=$4 jobs=${5:-4}
rm -rf "$work"
cmake --install "$build" --prefix "$work/prefix" > /dev/null
inc=$work/prefix/$incdir
mkdir -p "$work/failed"
mapfile -t headers < <(cd "$inc" && find . -name '*.hpp' | sed 's|^\./||' | sort)
if [ ${#headers[@]} -eq 0 ]; then
  echo "no header installed under $inc" >&2
  exit 1
fi

# alone HEADER: compiles HEADER on its own; on failure leaves the compiler's output in failed/.
alone() {
  local log
  log=$work/failed/$(echo "$1" | tr / %).txt
  if ! printf '#include <%s>\n' "$1" |
      "$cxx" -std=c++20 -fsyntax-only -Wall -Wextra -Wpedantic -Werror -I"$inc" -x c++ - > "$log" 2>&1; then
    return 1
  fi
  rm -f "$log"
}
export -f alone
export work cxx inc
printf '%s\n' "${headers[@]}" | xargs -P "$jobs" -I{} bash -c 'alone "$1"' _ {} || true

failed=("$work"/failed/*.txt)
if [ -e "${failed[0]}" ]; then
  for f in "${failed[@]}"; do
    echo "== does not compile on its own: $(basename "$f" .txt | tr % /)"
    head -20 "$f"
  done
  echo "${#failed[@]} of ${#headers[@]} installed headers do not compile on their own" >&2
  exit 1
fi
echo "all ${#headers[@]} installed headers compile on their own"
