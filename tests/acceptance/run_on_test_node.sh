#!/usr/bin/env bash
# Runs a program against a fresh loopback test cluster, as a user runs an
# example: the cluster is started, the program gets its URI as its only
# argument, and must end with status 0 and print a line matching each
# expected pattern (extended regular expressions, whole lines).
# With --secured the cluster runs with security on (--security auth), as a
# user runs the secured example: the key files are made first, and the
# program gets the URI, the cluster's public key file, the administrator's
# security file and a folder of its own for users' files.
#   usage: run_on_test_node.sh [--secured] <test node> <node count> <program> [pattern...]
set -euo pipefail
secured=0
if [ "${1:-}" = "--secured" ]; then
  secured=1
  shift
fi
test_node=$1
nodes=$2
program=$3
shift 3

source "$(dirname "$0")/test_node.sh"
open_work_dir

if [ "$secured" = 1 ]; then
  make_security_files "$work"
  mkdir -m 700 "$work/users"
  start_test_node "$test_node" "$nodes" "$work" --security auth --cluster-key "$work/cluster.key" \
    --users "$work/users.json"
  program_args=("$uri" "$work/cluster.pub" "$work/admin.json" "$work/users")
else
  start_test_node "$test_node" "$nodes" "$work"
  program_args=("$uri")
fi
run_expecting "$program" "$@"

stop_test_node
