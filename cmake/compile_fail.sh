#!/usr/bin/env bash
# The compile-failure cases of one source, checked with two runs of the compiler's front end:
#   compile_fail.sh <compiler> <GNU|Clang> <source> <expect> [flags...]
# The source marks each misuse with a block "#if CASE_ON(<n>)  // <word>" ... "#endif" and
# defines CASE_ON so that -DCASE=0 compiles the correct uses (it must compile) and -DCASE=-1
# every misuse at once (it must fail). Every case must have a diagnostic matching <expect>
# ("<word>" in it stands for the case's word) that points into its own block: at it, or through
# the instantiation it required. A case whose diagnostic the others' hide (a compiler reports an
# instantiation's failure once) is compiled again alone, with -DCASE=<n>.
set -uo pipefail
cxx=$1 compiler=$2 source=$3 expect=$4
shift 4
out=$(mktemp)
trap 'rm -f "$out"' EXIT

if ! "$cxx" -std=c++20 -fsyntax-only "$@" -DCASE=0 "$source" > "$out" 2>&1; then
  echo "case 0 (no misuse) does not compile:"
  cat "$out"
  exit 1
fi
echo "case 0: compiles"
# The blocks: "<first line> <last line> <case> <word>" per case.
blocks=$(awk '
  match($0, /^#if CASE_ON\([0-9]+\)/) {
    if (open) { print FILENAME ":" NR ": a case block inside another"; exit 2 }
    n = substr($0, 13, RLENGTH - 13); word = ""
    if (match($0, /\/\/ *[A-Za-z]+/)) { word = substr($0, RSTART, RLENGTH); sub(/\/\/ */, "", word) }
    open = 1; first = NR; next
  }
  /^#endif/ && open { print first, NR, n, word; open = 0 }
' "$source") || { echo "$blocks"; exit 1; }
if [ -z "$blocks" ]; then
  echo "$source has no '#if CASE_ON(<n>)' block"
  exit 1
fi

# diagnostics <case> <flags...>: runs the front end with -DCASE=<case> (which must fail) and prints a line
# "<source line>\t<message>" per diagnostic. The source line is the one the diagnostic points to:
# GCC names the caller's line before the error ("required from here"), clang after it
# ("requested here").
diagnostics() {
  local case=$1
  shift
  if "$cxx" -std=c++20 -fsyntax-only "$@" -DCASE="$case" "$source" > "$out" 2>&1; then
    printf '0\tcompiled\n'  # no diagnostic
    return
  fi
  awk -v src="$source" -v compiler="$compiler" '
    function line_in(s,   rest) {
      if (index(s, src ":") != 1) return 0
      rest = substr(s, length(src) + 2)
      return rest + 0
    }
    { lines[NR] = $0 }
    END {
      last = 0
      for (i = 1; i <= NR; ++i) {
        l = line_in(lines[i]); if (l) last = l
        if (lines[i] !~ /(error|warning): /) continue
        at = line_in(lines[i])
        if (!at && compiler == "GNU") at = last
        for (j = i + 1; !at && j <= NR && lines[j] !~ /error: /; ++j) at = line_in(lines[j])
        msg = lines[i]; sub(/^.*(error|warning): /, "", msg)
        print at "\t" msg
      }
    }' "$out"
}
# found <hits> <first> <last>: the messages of the hits in lines first..last.
found() { printf '%s\n' "$1" | awk -F'\t' -v a="$2" -v b="$3" '$1 >= a && $1 <= b { print $2 }'; }

all=$(diagnostics -1 "$@")
status=0
while read -r first last n word; do
  want=${expect//<word>/$word}
  messages=$(found "$all" "$first" "$last")
  if ! printf '%s\n' "$messages" | grep -Eq -- "$want"; then
    alone=$(diagnostics "$n" "$@")
    if [ "${alone:0:2}" = "0	" ]; then
      echo "case $n (lines $first-$last): compiles, expected a diagnostic matching '$want'"
      status=1
      continue
    fi
    messages=$(found "$alone" "$first" "$last")
  fi
  if printf '%s\n' "$messages" | grep -Eq -- "$want"; then
    echo "case $n: diagnosed ('$want')"
  else
    status=1
    if [ -n "$messages" ]; then
      echo "case $n (lines $first-$last): failed for another reason (expected '$want'):"
      printf '%s\n' "$messages" | head -5
    else
      echo "case $n (lines $first-$last): no diagnostic (expected '$want')"
    fi
  fi
done <<< "$blocks"
if [ $status -ne 0 ]; then
  echo "--- the compiler's output for the last run:"
  head -200 "$out"
fi
exit $status
