#!/usr/bin/env bash
# One study of RUNS runs of `regression` split into TASKS ranges of seeds,
# run side by side by GNU parallel and merged with `regression --summarize`
# into the summary that `regression --runs=RUNS --seed=SEED --summary COUNT`
# prints, byte for byte.
#
#   study-parallel.sh RUNS TASKS COUNT SEED DIR [PARALLEL-OPTION]...
#
# Each word left out may come from the variable of its name (RUNS, TASKS,
# COUNT, SEED, DIR); REGRESSION names the program (regression on the PATH
# where it is unset). The options after DIR go to parallel as they are:
# `-j 4` for four local slots, `--sshlogin 8/alpha,8/beta` for hosts that
# have the program at the same path (each task's lines come back to this
# machine). Task I writes its lines to DIR/part-I.jsonl, the merge writes
# DIR/summary.json; a task that ends badly (a status other than 0 or 3, a
# signal) is named on standard error with the seeds it leaves missing, and
# the status is then 1, the merge having refused a line cut short or
# summarised the ranges that the other tasks made. Every word is handed to
# the program as an argument of its own, never to a shell as code.
set -uo pipefail

me=${0##*/}
usage() {
  echo "usage: $me RUNS TASKS COUNT SEED DIR [PARALLEL-OPTION]..." >&2
  echo "$me: $1" >&2
  exit 2
}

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
indices=() sizes=() firsts=()
next=$seed
for ((i = 0; i < tasks; i++)); do
  size=$((runs / tasks + (i < runs % tasks ? 1 : 0)))
  indices+=("$i") sizes+=("$size") firsts+=("$next")
  next=$(((next + size) % 4294967296))
done

mkdir -p -- "$dir" || exit 1
cd -- "$dir" || exit 1
rm -f -- part-*.jsonl part-*.jsonl.err part-*.jsonl.seq summary.json joblog

# -q quotes the command for the shell that parallel runs it through, here
# or on another host, so that no word of it is read as code.
parallel -q --link --joblog joblog --results 'part-{1}.jsonl' "$@" \
  "$regression" --runs='{2}' --seed='{3}' -- "$count" \
  ::: "${indices[@]}" ::: "${sizes[@]}" ::: "${firsts[@]}" >/dev/null

# The joblog has a line for each task that ran, its exit status and the
# signal that ended it in the seventh and eighth columns.
declare -A ended
while IFS=$'\t' read -r sequence _ _ _ _ _ status signal _; do
  [[ $sequence =~ ^[0-9]+$ ]] || continue
  if ((signal != 0)); then
    ended[$((sequence - 1))]="killed by signal $signal"
  elif ((status != 0 && status != 3)); then
    ended[$((sequence - 1))]="ended with status $status"
  else
    ended[$((sequence - 1))]=well
  fi
done <joblog

failed=0
parts=()
for i in "${indices[@]}"; do
  parts+=("part-$i.jsonl")
  how=${ended[$i]-never ran}
  [ "$how" = well ] && continue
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
