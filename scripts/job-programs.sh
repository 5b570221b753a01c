# shellcheck shell=bash
# How the job scripts (run.sh, run-handheld.sh) end the programs they started; sourced by them.
# Their programs run in the background and the scripts wait on them with the shell's own wait,
# so that a stop signal reaches a script at once: the shell runs a trap only once its foreground
# command has ended.
#
# ZPR_STOP_WAIT_SECONDS  how long the programs may take to end once told to (default 35: zprlite
#                        ends itself 30 s after a stop signal at the latest); then they are killed.

stop_wait_seconds="${ZPR_STOP_WAIT_SECONDS:-35}"
# How long a killed program may take to go; one that is still there after it (stuck in the
# kernel) is left, said on standard error, rather than waited on for ever.
readonly kill_wait_seconds=2

# The programs started, and the name each was started under, by pid.
pids=()
declare -A names=()

# Starts a program in the background under its name.
start_program() {
  local name="$1"
  shift
  "$@" &
  pids+=($!)
  names[$!]="$name"
}

# Runs one step of a job (a command it waits for) in the background and waits on it, so that a
# stop signal reaches the job while it runs; step_pid is the step's pid meanwhile, for the job's
# trap to end it. The step's exit code.
step_pid=
step() {
  "$@" &
  step_pid=$!
  local code=0
  wait "$step_pid" || code=$?
  step_pid=
  return "$code"
}

# The name a program was started under, or its pid.
program_name() {
  echo "${names[$1]:-process $1}"
}

# True while the program with pid $1 is stopped (SIGSTOP, SIGTSTP or a debugger).
program_stopped() {
  local stat
  stat="$(cat "/proc/$1/stat" 2>/dev/null)" || return 1
  stat="${stat##*) }"
  [[ "${stat%% *}" == [Tt] ]]
}

# The pids among $@ still running, into the array `running`.
still_running() {
  running=()
  local pid
  for pid in "$@"; do kill -0 "$pid" 2>/dev/null && running+=("$pid"); done
  return 0
}

# Ends the programs $@: each is told to end (SIGTERM, with SIGCONT so that a stopped one acts on
# it), gets stop_wait_seconds in all, and is then killed, saying so on standard error.
stop_programs() {
  local pid running deadline=$((SECONDS + stop_wait_seconds))
  for pid in "$@"; do
    # One that ends at the SIGTERM may be gone before its SIGCONT: that kill fails, and must not
    # end the job (set -e) before it has said why it ends.
    if kill -TERM "$pid" 2>/dev/null; then kill -CONT "$pid" 2>/dev/null || true; fi
  done
  while still_running "$@" && ((${#running[@]} > 0)); do
    if ((SECONDS >= deadline)); then
      for pid in "${running[@]}"; do
        echo "$(program_name "$pid") did not end within $stop_wait_seconds seconds of SIGTERM: killed." >&2
        kill -KILL "$pid" 2>/dev/null
      done
      deadline=$((SECONDS + kill_wait_seconds))
      while still_running "${running[@]}" && ((${#running[@]} > 0)); do
        if ((SECONDS >= deadline)); then
          for pid in "${running[@]}"; do
            echo "$(program_name "$pid") did not go within $kill_wait_seconds seconds of SIGKILL: left." >&2
          done
          return 0
        fi
        sleep 0.1
      done
      break
    fi
    sleep 0.1
  done
  # All have ended: their exit codes are collected without blocking.
  for pid in "$@"; do wait "$pid" 2>/dev/null || true; done
}
