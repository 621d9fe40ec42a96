#!/usr/bin/env bash
# Runs a program against a fresh loopback test cluster with security on
# (--security auth), as a user runs the secured example: the key files are
# made first, and the program gets the URI, the cluster's public key file, the
# administrator's security file and a folder of its own as arguments. It must
# end with status 0 and print a line matching each expected pattern
# (extended regular expressions, whole lines).
#   usage: run_on_secured_node.sh <test node> <node count> <program> [pattern...]
set -euo pipefail
test_node=$1
nodes=$2
program=$3
shift 3

source "$(dirname "$0")/test_node.sh"
open_work_dir
make_security_files "$work"
mkdir -m 700 "$work/users"

start_test_node "$test_node" "$nodes" "$work" --security auth --cluster-key "$work/cluster.key" \
  --users "$work/users.json"
program_args=("$uri" "$work/cluster.pub" "$work/admin.json" "$work/users")
run_expecting "$program" "$@"

stop_test_node
