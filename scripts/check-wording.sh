#!/usr/bin/env bash
# Comments speak of the code, not of documents it was built from. Fails, listing each line, when a
# source, script or document names the design's sections by number or its design documents by
# file name, or a comment speaks of those sections as "the P-arts" (a section word written as a
# proper name after a comment marker).
#   scripts/check-wording.sh [ROOT]
# ROOT is the repository (default: the one this script is in); in a git checkout the tracked files
# are read, elsewhere every file under ROOT except build folders. Exit 0: nothing found; 1: lines
# found; 2: ROOT cannot be read.
set -uo pipefail

root="${1:-$(dirname "$0")/..}"
cd "$root" 2>/dev/null || { echo "check-wording: cannot enter $root" >&2; exit 2; }

# The patterns are written so that none matches its own line: a bracket stands in one letter.
numbered='P[a]rt [0-9]+\.[0-9]+|piec[e]-0[12]|shared/spe[c]'
named='the spe[c](ification)?\b'
prose='(//|/\*|^\s*\*|^\s*#|<!--).*[^A-Za-z_]P[a]rts?([^A-Za-z_(]|$)'

if git rev-parse --is-inside-work-tree >/dev/null 2>&1 &&
   [ "$(git rev-parse --show-toplevel)" = "$(pwd -P)" ]; then
  search=(git grep -n -I -E)
else
  search=(git grep --no-index -n -I -E)
fi
skip=(':(exclude)build*' ':(exclude).git')

found=$(
  "${search[@]}" -e "$numbered" -- . "${skip[@]}"
  "${search[@]}" -e "$named" -- . ':(exclude)*.md' "${skip[@]}"
  "${search[@]}" -e "$prose" -- . "${skip[@]}"
)
if [ -n "$found" ]; then
  echo "Comments speak of the code, not of documents it was built from; these lines do not:"
  printf '%s\n' "$found" | sort -u
  exit 1
fi
echo "No line speaks of the documents the code was built from."
exit 0
