# shellcheck shell=bash
# How the scripts answer "--help" (sourced by run.sh, run-handheld.sh and fuzz.sh): the comment
# at the head of the script is its usage, printed on standard output before anything is started
# or built, and the script ends with 0 (1 when standard output did not take it).

# The script's head comment ($1 the script), without the comment marks.
print_usage() {
  awk 'NR == 1 { next } !/^#/ { exit } { sub(/^# ?/, ""); print }' "$1"
}

# Answers "--help" among the arguments after $1 (the script): its usage, then the script ends.
answer_help() {
  local script="$1" arg
  shift
  for arg; do
    if [[ "$arg" == --help ]]; then
      print_usage "$script" || exit 1
      exit 0
    fi
  done
}

# Ends the script with 2 (a usage error) saying $2 after its name $1, and how to see the usage.
usage_error() {
  echo "$1: $2 (see $1 --help)" >&2
  exit 2
}

# Refuses a setting of the environment that is not a whole number from $3 to $4: $1 the script,
# $2 the variable's name. Unset, it keeps its default.
whole_number_setting() {
  local value="${!2-}"
  [[ -z "${!2+set}" ]] && return 0
  if ! [[ "$value" =~ ^[0-9]{1,9}$ ]] || ((10#$value < $3 || 10#$value > $4)); then
    usage_error "$1" "$2=\"$value\" is not a whole number from $3 to $4"
  fi
}
