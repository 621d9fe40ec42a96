#!/usr/bin/env bash
# Runs a benchmark program once at its smallest size, so that a benchmark
# that crashes, fails its own checks or refuses its input fails CI (ctest's
# bench_* entries; the timings themselves are the release tree's).
#
#   bench/run_once.sh [--shard <k>/<n>] <program>
#     A Google Benchmark program: of the instances that differ only in their
#     numbers (sizes, counts), the one of the smallest numbers, each for as
#     few iterations as it allows; with --shard, the k-th of every n of them.
#     Fails when the program fails or lists nothing, or a benchmark reports
#     an error.
#   bench/run_once.sh --on-test-node <test node> <program> [argument...]
#     A plain program against a test cluster of three nodes in a process of
#     its own: the program gets its URI, then the arguments.
set -euo pipefail

if [ "${1:-}" = --on-test-node ]; then
  test_node=$2
  program=$3
  shift 3
  source "$(dirname "$0")/../tests/acceptance/test_node.sh"
  open_work_dir
  start_test_node "$test_node" 3 "$work"
  "$program" "$uri" "$@" || fail "$(basename "$program") $* ended with status $?"
  stop_test_node
  exit 0
fi

shard=1/1
if [ "${1:-}" = --shard ]; then
  shard=$2
  shift 2
fi
program=$1
mapfile -t names < <("$program" --benchmark_list_tests)
[ ${#names[@]} -gt 0 ] || { echo "$(basename "$program") lists no benchmark" >&2; exit 1; }

# Of the instances whose names differ only in their numbers
# ("count_groups/10000/1/iterations:3", "count_groups/100000/1/...": one
# benchmark), the one of the smallest numbers, as a regular expression.
mapfile -t alternatives < <(printf '%s\n' "${names[@]}" | awk -F/ '
  {
    key = ""; numbers = ""
    for (i = 1; i <= NF; ++i)
      if ($i ~ /^[0-9]+$/) numbers = numbers sprintf("%20s", $i); else key = key "/" $i
    if (!(key in best)) { order[++count] = key; best[key] = $0; least[key] = numbers }
    else if (numbers < least[key]) { best[key] = $0; least[key] = numbers }
  }
  END { for (k = 1; k <= count; ++k) print best[order[k]] }' |
  awk -v shard="$shard" 'BEGIN { split(shard, part, "/") } (NR - 1) % part[2] == part[1] - 1' | sed -E 's/[]*+?.^$(){}|\\[]/\\&/g')
filter="^($(IFS='|'; echo "${alternatives[*]}"))\$"
[ ${#alternatives[@]} -gt 0 ] || { echo "$(basename "$program"): no benchmark in shard $shard" >&2; exit 1; }
echo "$(basename "$program"): ${#alternatives[@]} of ${#names[@]} instances (shard $shard)"

output=$(mktemp)
trap 'rm -f "$output"' EXIT
status=0
"$program" --benchmark_filter="$filter" --benchmark_min_time=0.000001 2>&1 | tee "$output" || status=$?
[ "$status" -eq 0 ] || { echo "$(basename "$program") ended with status $status" >&2; exit 1; }
if grep -q "ERROR OCCURRED" "$output"; then
  echo "$(basename "$program"): a benchmark reported an error" >&2
  exit 1
fi
ran=$(grep -cE '^[^ ].* [0-9.]+ [a-z]*s +[0-9.]+ [a-z]*s +[0-9]+' "$output" || true)
[ "$ran" -gt 0 ] || { echo "$(basename "$program") ran no benchmark" >&2; exit 1; }
