#!/usr/bin/env bash
# Fuzzes the parsers of outside bytes with the libFuzzer harnesses of tests/fuzz.
#   scripts/fuzz.sh              every harness for a short while, two at a time (the CI step)
#   scripts/fuzz.sh NAME...      only these harnesses (NAME as in build-fuzz/fuzz/fuzz_NAME)
#   FUZZ_SECONDS=600 scripts/fuzz.sh    each harness this long instead
#   FUZZ_JOBS=1 scripts/fuzz.sh         harnesses run at the same time (default 2)
#
# Without FUZZ_SECONDS each harness gets about 20 s, fewer when the whole step (build included)
# would otherwise take more than FUZZ_STEP_SECONDS of wall time (default 360), and at least 5 s.
#
# Builds the harnesses with clang into build-fuzz/ (CMake option ZPR_FUZZ), writes each one's seeds
# (made by the project's own writers and encoders) into build-fuzz/fuzz/seeds/NAME and keeps what
# the fuzzer adds in build-fuzz/fuzz/corpus/NAME. A finding fails the run: its input is kept in
# build-fuzz/fuzz/findings/NAME/ and the log (build-fuzz/fuzz/logs/NAME.log) shows the report.
# Reproduce one with build-fuzz/fuzz/fuzz_NAME FILE, or in any other build with
# build/tests/fuzz_NAME FILE. Without clang the step is skipped with a note.
#
# Exit codes: 0 no finding (or no clang); 1 a finding; 2 an option it does not take, or a NAME
# with no harness (named); the failing command's own code when installing or building failed.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/script-usage.sh
source scripts/script-usage.sh
answer_help "$0" "$@"
for name in "$@"; do
  [[ "$name" =~ ^[A-Za-z0-9_]+$ ]] || usage_error fuzz.sh "\"$name\" is no harness's NAME: it takes only names"
done
whole_number_setting fuzz.sh FUZZ_SECONDS 1 86400
whole_number_setting fuzz.sh FUZZ_JOBS 1 64
whole_number_setting fuzz.sh FUZZ_STEP_SECONDS 1 86400

./scripts/deps.sh
if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz.sh: clang++ is not installed; fuzzing skipped"
  exit 0
fi

started=$SECONDS
# Set before the build, which runs some of its own tools.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan.supp}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DZPR_FUZZ=ON -DZPR_BENCH=OFF >/dev/null
cmake --build build-fuzz -j "$(nproc)" --target fuzz_harnesses

out=build-fuzz/fuzz
names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for bin in "$out"/fuzz_*; do names+=("${bin##*/fuzz_}"); done
fi
for name in "${names[@]}"; do
  [[ -x "$out/fuzz_$name" ]] || usage_error fuzz.sh "no harness \"$name\" (no $out/fuzz_$name)"
done
jobs="${FUZZ_JOBS:-2}"
if [ -n "${FUZZ_SECONDS:-}" ]; then
  seconds="$FUZZ_SECONDS"
else
  # What the build left of the step, shared out over the harnesses (a little for starting each).
  left=$(( ${FUZZ_STEP_SECONDS:-360} - (SECONDS - started) ))
  seconds=$(( left * jobs / ${#names[@]} - 2 ))
  [ "$seconds" -gt 20 ] && seconds=20
  [ "$seconds" -lt 5 ] && seconds=5
fi
echo "Fuzzing ${#names[@]} harnesses for ${seconds} s each, ${jobs} at a time."

mkdir -p "$out/logs" "$out/tmp"
# Each harness keeps its scratch files under here; a crashed run leaves them behind.
export TMPDIR="$PWD/$out/tmp"

# Each harness runs in a network namespace of its own where the system lets a user make one: the
# network harnesses open thousands of short loopback connections a minute, whose closed ports
# wait out their time there instead of filling the machine's port range under other programs.
isolate=()
if unshare -rn sh -c 'ip link set lo up' >/dev/null 2>&1; then
  isolate=(unshare -rn sh -c 'ip link set lo up && exec "$@"' isolated)
else
  echo "fuzz.sh: no network namespace for the harnesses; they share the machine's loopback"
fi

fuzz_one() {
  local name="$1" bin="$out/fuzz_$1"
  local seeds="$out/seeds/$name" corpus="$out/corpus/$name" findings="$out/findings/$name"
  rm -rf "$seeds"
  mkdir -p "$corpus" "$findings"
  "$bin" --write-seeds="$seeds" >/dev/null
  # -timeout: an input that takes this long is a finding (a hang); -rss_limit_mb: so is one
  # that makes the process this large.
  "${isolate[@]}" "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$findings/" "$corpus" "$seeds" >"$out/logs/$name.log" 2>&1
}

declare -A name_of
failed=()
running=0
# Waits for one harness run to end and notes it when it failed.
wait_one() {
  local pid
  if ! wait -n -p pid; then failed+=("${name_of[$pid]}"); fi
  running=$((running - 1))
}
for name in "${names[@]}"; do
  [ "$running" -ge "$jobs" ] && wait_one
  fuzz_one "$name" &
  name_of[$!]="$name"
  running=$((running + 1))
done
while [ "$running" -gt 0 ]; do wait_one; done

printf '%-20s %12s %10s  %s\n' harness executions exec/s result
total=0
for name in "${names[@]}"; do
  log="$out/logs/$name.log"
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  result=ok
  for f in "${failed[@]+"${failed[@]}"}"; do [ "$f" = "$name" ] && result="FINDING (see $log)"; done
  printf '%-20s %12s %10s  %s\n' "$name" "${runs:-?}" "${rate:-?}" "$result"
  total=$(( total + ${runs:-0} ))
done
echo "Executions in all: $total"
if [ ${#failed[@]} -gt 0 ]; then
  for name in "${failed[@]}"; do
    echo "--- $name:"
    grep -E "ERROR|SUMMARY|harness check failed|Test unit written" "$out/logs/$name.log" | head -8 || true
  done
  exit 1
fi
