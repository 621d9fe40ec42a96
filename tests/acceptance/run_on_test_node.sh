#!/usr/bin/env bash
# Runs a program against a fresh loopback test cluster, as a user runs an
# example: the cluster is started, the program gets its URI as its only
# argument, and must end with status 0 and print a line matching each
# expected pattern (extended regular expressions, whole lines).
#   usage: run_on_test_node.sh <test node> <node count> <program> [pattern...]
set -euo pipefail
test_node=$1
nodes=$2
program=$3
shift 3

source "$(dirname "$0")/test_node.sh"
open_work_dir

start_test_node "$test_node" "$nodes" "$work"

status=0
"$program" "$uri" >"$work/out" 2>"$work/err" || status=$?
cat "$work/out"
cat "$work/err" >&2
[ "$status" -eq 0 ] || fail "$(basename "$program") ended with status $status"
for pattern in "$@"; do
  grep -Eqx -- "$pattern" "$work/out" || fail "no line of $(basename "$program") matches: $pattern"
done

stop_test_node
