#!/usr/bin/env bash
# One study of RUNS runs of `regression` split into TASKS ranges of seeds,
# run as a Slurm job array and merged with `regression --summarize`, by a
# job that waits for every task, into the summary that
# `regression --runs=RUNS --seed=SEED --summary COUNT` prints, byte for byte.
#
#   study-slurm.sh RUNS TASKS COUNT SEED DIR [SBATCH-OPTION]...
#
# Each word left out may come from the variable of its name (RUNS, TASKS,
# COUNT, SEED, DIR); REGRESSION names the program (regression on the PATH
# where it is unset), as the nodes see it. DIR must be on a file system
# that the nodes share. The options after DIR go to both submissions as
# they are (`--partition=long`, `--time=2:00:00`). It submits the array,
# TASKS tasks each writing its lines to DIR/part-I.jsonl and its status to
# DIR/part-I.status, then the merge, which runs once every task has ended,
# well or not (afterany: with afterok a failed task would leave the merge
# pending for ever, and the failure unsaid), and prints the merge's job id.
# The merge writes DIR/summary.json and its messages to DIR/merge.log, and
# ends with the summary's status; a task that ended badly (a status other
# than 0 or 3, killed, never run) is named there with the seeds it leaves
# missing, and the merge's status is then 1. Every word is handed to the
# program and to sbatch as an argument of its own, never to a shell as code.
set -uo pipefail

me=${0##*/}
usage() {
  echo "usage: $me RUNS TASKS COUNT SEED DIR [SBATCH-OPTION]..." >&2
  echo "$me: $1" >&2
  exit 2
}

# Within a job, the step and the study's words come first.
step=submit
case ${1-} in
--task | --merge) step=${1#--} && shift ;;
esac

runs=${1-${RUNS-}}
tasks=${2-${TASKS-}}
count=${3-${COUNT-}}
seed=${4-${SEED-}}
dir=${5-${DIR-}}
shift $(($# < 5 ? $# : 5))
regression=${REGRESSION:-regression}

whole() { [[ $1 =~ ^[0-9]{1,10}$ ]] && ((10#$1 <= 4294967295)); }
if ! whole "$runs" || ((10#$runs == 0)); then
  usage "RUNS must be a whole number from 1"
fi
if ! whole "$tasks" || ((10#$tasks == 0 || 10#$tasks > 10#$runs)); then
  usage "TASKS must be a whole number from 1 to RUNS"
fi
whole "$seed" || usage "SEED must be a whole number from 0 to 4294967295"
[ -n "$count" ] || usage "COUNT is missing"
[ -n "$dir" ] || usage "DIR is missing"
runs=$((10#$runs)) tasks=$((10#$tasks)) seed=$((10#$seed))

# Task I runs RUNS / TASKS seeds, one more for the first RUNS % TASKS, from
# the seed after the previous task's last, wrapping from 4294967295 to 0 as
# the program's own seeds do.
sizes=() firsts=()
next=$seed
for ((i = 0; i < tasks; i++)); do
  size=$((runs / tasks + (i < runs % tasks ? 1 : 0)))
  sizes+=("$size") firsts+=("$next")
  next=$(((next + size) % 4294967296))
done

case $step in
submit)
  mkdir -p -- "$dir" || exit 1
  # The jobs start in DIR, named whole, and find the script at its whole
  # path (sbatch copies the script, not what it calls).
  dir=$(cd -- "$dir" && pwd) || exit 1
  script=$(cd -- "$(dirname -- "$0")" && pwd)/${0##*/}
  rm -f -- "$dir"/part-*.jsonl "$dir"/part-*.status "$dir"/task-*.log \
    "$dir/summary.json" "$dir/merge.log"
  array=$(sbatch --parsable --array="0-$((tasks - 1))" --chdir="$dir" \
    --output=task-%a.log --job-name=regression-study "$@" \
    "$script" --task "$runs" "$tasks" "$count" "$seed" "$dir") || exit 1
  array=${array%%;*}
  sbatch --parsable --dependency="afterany:$array" --chdir="$dir" \
    --output=merge.log --job-name=regression-merge "$@" \
    "$script" --merge "$runs" "$tasks" "$count" "$seed" "$dir" || exit 1
  ;;
task)
  i=${SLURM_ARRAY_TASK_ID?not a task of a job array}
  cd -- "$dir" || exit 1
  "$regression" --runs="${sizes[i]}" --seed="${firsts[i]}" -- "$count" \
    >"part-$i.jsonl"
  status=$?
  echo "$status" >"part-$i.status"
  exit "$status"
  ;;
merge)
  cd -- "$dir" || exit 1
  failed=0
  parts=()
  for ((i = 0; i < tasks; i++)); do
    parts+=("part-$i.jsonl")
    # The status the task wrote once its program had ended, 128 and the
    # signal's number where a signal ended it; none where the task itself
    # was killed or never ran.
    status=$(cat -- "part-$i.status" 2>/dev/null)
    if ! [[ $status =~ ^[0-9]+$ ]]; then
      how="killed or never run"
    elif ((status == 0 || status == 3)); then
      continue
    elif ((status > 128)); then
      how="killed by signal $((status - 128))"
    else
      how="ended with status $status"
    fi
    failed=1
    last=$(((firsts[i] + sizes[i] - 1) % 4294967296))
    echo "$me: seeds ${firsts[i]} to $last missing: task $i $how" >&2
  done
  "$regression" --summarize -- "${parts[@]}" >summary.json
  merged=$?
  if ((merged != 0 && merged != 3)); then
    rm -f summary.json
  fi
  ((failed)) && exit 1
  exit "$merged"
  ;;
esac
