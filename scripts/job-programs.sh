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

# The programs started, and the name each was started under, by pid; the pids that lead a
# process group of their own.
pids=()
declare -A names=()
declare -A groups=()
# While a program is being started: "plain" or "group", and the last background pid before it. A
# stop signal's trap may run between the start and the note of its pid; stop_programs then takes
# the program from $! (see there).
starting=
starting_after=

# Starts a program in the background under its name.
start_program() {
  local name="$1"
  shift
  starting_after="${!:-}"
  starting=plain
  "$@" &
  pids+=($!)
  names[$!]="$name"
  starting=
}

# Starts a program as start_program does, in a process group of its own: the programs it starts
# are in it too, and are told to end, waited for and killed with it.
start_program_group() {
  local name="$1"
  shift
  # setsid runs the program in its own place: the shell's child is no group leader.
  starting_after="${!:-}"
  starting=group
  setsid "$@" &
  local pid=$!
  pids+=("$pid")
  names[$pid]="$name"
  groups[$pid]=1
  # A signal sent to the group before setsid has made it would find none: the start waits for it
  # (setsid makes it at once, or ends), and is in progress until then, so that a trap meanwhile
  # waits for the group too.
  while kill -0 "$pid" 2>/dev/null && ! kill -0 -- "-$pid" 2>/dev/null; do sleep 0.01; done
  starting=
}

# Sends signal $1 to the program with pid $2; to its whole process group when it leads one (a
# group's id is not given to another process while anything of the group is left).
signal_program() {
  if [[ -n "${groups[$2]:-}" ]]; then
    kill "-$1" -- "-$2" 2>/dev/null
  else
    kill "-$1" "$2" 2>/dev/null
  fi
}

# True while the program with pid $1 runs; while anything of its process group does when it leads
# one.
program_running() {
  if [[ -n "${groups[$1]:-}" ]]; then
    kill -0 -- "-$1" 2>/dev/null
  else
    kill -0 "$1" 2>/dev/null
  fi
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
  for pid in "$@"; do program_running "$pid" && running+=("$pid"); done
  return 0
}

# Ends the programs $@: each is told to end (SIGTERM, with SIGCONT so that a stopped one acts on
# it; a group's leader and the rest of its group alike), gets stop_wait_seconds in all, and is then
# killed, saying so on standard error.
stop_programs() {
  local pid running deadline=$((SECONDS + stop_wait_seconds))
  # Called from a stop signal's trap in the middle of a start, after the program was started and
  # before its pid was noted: it is ended with the others (a group once setsid has made it, as
  # start_program_group waits for too).
  if [[ -n "$starting" && "${!:-}" != "$starting_after" ]]; then
    if [[ "$starting" == group ]]; then
      groups[$!]=1
      while kill -0 "$!" 2>/dev/null && ! kill -0 -- "-$!" 2>/dev/null; do sleep 0.01; done
    fi
    set -- "$@" "$!"
  fi
  for pid in "$@"; do
    # One that ends at the SIGTERM may be gone before its SIGCONT: that kill fails, and must not
    # end the job (set -e) before it has said why it ends.
    if signal_program TERM "$pid"; then signal_program CONT "$pid" || true; fi
  done
  while still_running "$@" && ((${#running[@]} > 0)); do
    if ((SECONDS >= deadline)); then
      for pid in "${running[@]}"; do
        echo "$(program_name "$pid") did not end within $stop_wait_seconds seconds of SIGTERM: killed." >&2
        signal_program KILL "$pid"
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
