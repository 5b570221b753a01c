#!/usr/bin/env bash
# Plants one line at a time in a scratch folder and runs the wording check on it: each line of the
# first table must be reported with its file and line number and fail the check, each line of the
# second must pass, and a line under a build folder is not read. The lines are put together at run
# time so that this file holds none of them.
#   planted-lines.sh CHECK_SCRIPT
set -uo pipefail
check="$1"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
a=a
word="P${a}rts"
failures=0

# file name | planted line
caught=(
  "Record.h|// The 64-byte record the $word describe, field by field."
  "Results.h|// compare results exactly as the $word name them."
  "FrameworkTest.cpp|// The class framework as the program $word use it: a page"
  "Block.cpp| * as the $word give it"
  "run.sh|# the order the $word start them in"
  "notes.md|<!-- as the $word say -->"
  "Numbered.cpp|// see P${a}rt 2.14"
  "notes.md|Read piec""e-01.md for the rest."
  "Named.cpp|// as the spe""cification says"
)
passes=(
  "Multipart.cpp|// a multipart body: its parts in order"
  "Call.cpp|// Parts(list) counts the pieces of a list"
  "Code.cpp|int parts = Parts;"
  "build/Out.cpp|// written from what the $word describe"
)

plant() {
  rm -rf "${scratch:?}"/*
  mkdir -p "$scratch/$(dirname "$1")"
  printf 'int x;\n%s\n' "$2" >"$scratch/$1"
}

for row in "${caught[@]}"; do
  file="${row%%|*}" line="${row#*|}"
  plant "$file" "$line"
  out="$("$check" "$scratch")"
  rc=$?
  if [ "$rc" -ne 1 ] || ! grep -q -F "$file:2:$line" <<<"$out"; then
    echo "not caught (exit $rc): $file: $line"
    printf '%s\n' "$out"
    failures=$((failures + 1))
  fi
done
for row in "${passes[@]}"; do
  file="${row%%|*}" line="${row#*|}"
  plant "$file" "$line"
  out="$("$check" "$scratch")"
  rc=$?
  if [ "$rc" -ne 0 ]; then
    echo "wrongly caught (exit $rc): $file: $line"
    printf '%s\n' "$out"
    failures=$((failures + 1))
  fi
done
"$check" "$scratch/missing" >/dev/null 2>&1
rc=$?
if [ "$rc" -ne 2 ]; then
  echo "a folder that is not there gave exit $rc, not 2"
  failures=$((failures + 1))
fi

[ "$failures" -eq 0 ] || exit 1
echo "every planted line was caught, and the clean ones passed"
