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

# start_test_node <test node> <node count> <work dir> [node option...]: sets
# node_pid and uri (the "ready" line's URI). The node runs until its standard
# input closes.
start_test_node() {
  local binary=$1 count=$2 work=$3
  shift 3
  mkfifo "$work/node-in"
  # The node's shell opens its output only once the input's writer below
  # opened the FIFO: made first, the file is there for the first read of it
  # (under `set -e` a read of a missing file ended the script).
  : >"$work/node-out"
  "$binary" --nodes "$count" "$@" <"$work/node-in" >"$work/node-out" &
  node_pid=$!
  exec 3>"$work/node-in"
  uri=
  # A node that starts in milliseconds may take many seconds on a machine
  # under load: the wait gives up after a minute, as every wait for an event
  # does, and costs nothing when the node is quick.
  for _ in $(seq 1 600); do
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

# make_security_files <work dir>: the cluster's key pair and one superuser,
# "admin", as tests/node/README.md makes them with OpenSSL: cluster.key (the
# node's secret), users.json (the node's users), cluster.pub and admin.json
# (the client's halves, the user file readable by its owner only).
make_security_files() {
  local dir=$1
  command -v openssl >/dev/null || fail "openssl is needed to make the key files"
  key() { openssl pkey -in "$1" ${2:-} -outform DER | tail -c 32 | base64; }
  openssl genpkey -algorithm X25519 -out "$dir/cluster.pem" 2>/dev/null
  openssl genpkey -algorithm X25519 -out "$dir/admin.pem" 2>/dev/null
  (umask 077; printf 'S%s' "$(key "$dir/cluster.pem")" >"$dir/cluster.key")
  printf 'P%s' "$(key "$dir/cluster.pem" -pubout)" >"$dir/cluster.pub"
  printf '{"users": [{"username": "admin", "public_key": "P%s"}]}\n' "$(key "$dir/admin.pem" -pubout)" \
    >"$dir/users.json"
  (umask 077; printf '{"username": "admin", "secret_key": "S%s"}\n' "$(key "$dir/admin.pem")" >"$dir/admin.json")
}

# run_expecting <program> <pattern...>: runs the program with the arguments
# in the array program_args, shows what it printed, and fails unless it ends
# with status 0 and prints a line matching each pattern (extended regular
# expressions, whole lines).
run_expecting() {
  local program=$1 status=0
  shift
  "$program" "${program_args[@]}" >"$work/out" 2>"$work/err" || status=$?
  cat "$work/out"
  cat "$work/err" >&2
  [ "$status" -eq 0 ] || fail "$(basename "$program") ended with status $status"
  for pattern in "$@"; do
    grep -Eqx -- "$pattern" "$work/out" || fail "no line of $(basename "$program") matches: $pattern"
  done
}
