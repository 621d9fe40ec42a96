# Sourced by the acceptance scripts: their scratch folder, and a loopback
# test cluster started and stopped again.

fail() { echo "$*" >&2; exit 1; }

# Makes the scratch folder $work, and the exit trap that stops a node still
# running and removes the folder.
open_work_dir() {
  work=$(mktemp -d)
  node_pid=
  trap 'kill_test_node; rm -rf "$work"' EXIT
}

# start_test_node <test node> <node count> <work dir>: sets node_pid and uri
# (the "ready" line's URI). The node runs until its standard input closes.
start_test_node() {
  local binary=$1 count=$2 work=$3
  mkfifo "$work/node-in"
  "$binary" --nodes "$count" <"$work/node-in" >"$work/node-out" &
  node_pid=$!
  exec 3>"$work/node-in"
  uri=
  for _ in $(seq 1 300); do
    uri=$(awk '$1 == "ready" {print $2}' "$work/node-out")
    [ -n "$uri" ] && return 0
    kill -0 "$node_pid" 2>/dev/null || fail "the test node stopped before it was ready"
    sleep 0.1
  done
  fail "the test node did not become ready"
}

# Closes the node's input and waits for it; the node's failure is the
# caller's (with set -e, its end).
stop_test_node() {
  local pid=${node_pid:-}
  [ -n "$pid" ] || return 0
  exec 3>&-
  node_pid=
  wait "$pid"
}

# Kills a node that is still running (for the exit trap).
kill_test_node() {
  if [ -n "${node_pid:-}" ]; then kill "$node_pid" 2>/dev/null || true; fi
}
