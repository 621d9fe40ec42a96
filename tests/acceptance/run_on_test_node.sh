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
program_args=("$uri")
run_expecting "$program" "$@"

stop_test_node
