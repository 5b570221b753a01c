#!/usr/bin/env bash
# Installs what is missing, configures, builds and runs every test.
#   scripts/test.sh                    plain build in build/, all tests
#   scripts/test.sh --sanitize address AddressSanitizer+UBSan build in build-asan/, all tests
#   scripts/test.sh --sanitize thread  ThreadSanitizer build in build-tsan/, the "threads" suites
# The sanitizer builds compile only what their tests run: every test program with the programs
# and modules its tests start (target test_programs), or the threaded suites' programs
# (threaded_tests); benchmarks and tools that no test starts are left out.
set -euo pipefail
cd "$(dirname "$0")/.."

sanitize=""
if [ "${1:-}" = "--sanitize" ]; then
  sanitize="${2:?--sanitize needs address or thread}"
fi

./scripts/deps.sh

jobs=$(nproc)
# The ThreadSanitizer build compiles its sources without the shared precompiled standard headers,
# which every source would otherwise see whether it includes them or not: a source that leaves
# out a header it needs fails there (it makes most of the libraries and programs).
pch=ON
case "$sanitize" in
  "")      dir=build;      label=(); target=() ;;
  address) dir=build-asan; label=(); target=(--target test_programs) ;;
  thread)  dir=build-tsan; label=(-L threads); target=(--target threaded_tests); pch=OFF ;;
  *) echo "unknown sanitizer: $sanitize" >&2; exit 2 ;;
esac

bench=ON
[ -n "$sanitize" ] && bench=OFF
# CI (CI=true) throws its builds away: line tables are all the debug information its reports use.
lines=OFF
[ "${CI:-}" = "true" ] && lines=ON
# Set before the build: the build runs some of its own tools (the art and resource makers), which
# under a sanitizer build are checked as the tests are.
# intercept_tls_get_addr=0: the leak checker of g++ 12's runtime guesses the bounds of a module's
# dynamic thread-local block (a library loaded with dlopen) from a header older C libraries put
# before it, whenever the block starts 16 bytes past a page; this C library puts no header there
# and the guess walks garbage bounds and crashes the program at exit. The guess is all the
# interception adds to the leak check here: the blocks are heap blocks, found and scanned as any
# other (docs/testing.md).
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:intercept_tls_get_addr=0
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
cmake -S . -B "$dir" -G Ninja -DZPR_SANITIZE="$sanitize" -DZPR_BENCH=$bench -DZPR_LINE_TABLES=$lines -DZPR_PCH=$pch >/dev/null
cmake --build "$dir" -j "$jobs" "${target[@]}"

ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 300 "${label[@]}"
