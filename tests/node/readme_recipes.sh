#!/usr/bin/env bash
# Runs the shell recipes of the test node's README as a user copies them:
# "Running it from a script" (the nodes kept up on a FIFO, a program
# connected, the nodes stopped on end of input) and "Starting it with
# security" (the key files made with OpenSSL and taken by the node).
#   readme_recipes.sh <tests/node/README.md> <folder of yvo-test-node and connect>
set -euo pipefail
readme=$1
bin=$(cd "$2" && pwd)
for program in yvo-test-node connect; do
  [ -x "$bin/$program" ] || { echo "no $bin/$program: build yvo-test-node and example_connect" >&2; exit 1; }
done

# The lines of the first ```sh block after the heading `$1`.
recipe() {
  awk -v heading="$1" '
    $0 == heading { found = 1; next }
    found && /^```sh$/ { inside = 1; next }
    inside && /^```$/ { exit }
    inside { print }
  ' "$readme"
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export PATH="$bin:$PATH"

# The recipe names the program under test ./build/bin/connect.
mkdir -p "$work/script/build/bin"
ln -s "$bin/connect" "$work/script/build/bin/connect"
recipe "## Running it from a script" >"$work/script.sh"
[ -s "$work/script.sh" ] || { echo "no recipe under \"Running it from a script\"" >&2; exit 1; }
(cd "$work/script" && timeout 120 bash -euo pipefail "$work/script.sh") >"$work/script.out" 2>&1 || {
  echo "the recipe \"Running it from a script\" failed:" >&2
  cat "$work/script.out" >&2
  exit 1
}
grep -q '^connected to yvo://127\.0\.0\.1:' "$work/script.out" || {
  echo "the program of \"Running it from a script\" did not connect:" >&2
  cat "$work/script.out" >&2
  exit 1
}

# The node started last reads end of input at once and stops: it has taken
# the files when it prints its ready line.
mkdir "$work/security"
recipe "## Starting it with security" >"$work/security.sh"
[ -s "$work/security.sh" ] || { echo "no recipe under \"Starting it with security\"" >&2; exit 1; }
(cd "$work/security" && timeout 120 bash -euo pipefail "$work/security.sh" </dev/null) >"$work/security.out" 2>&1 || {
  echo "the recipe \"Starting it with security\" failed:" >&2
  cat "$work/security.out" >&2
  exit 1
}
grep -q '^ready yvo://' "$work/security.out" || {
  echo "the node of \"Starting it with security\" did not start:" >&2
  cat "$work/security.out" >&2
  exit 1
}
mode=$(stat -c %a "$work/security/alice.json")
[ "$mode" = 600 ] || { echo "alice.json has mode $mode, not 600" >&2; exit 1; }
# --help names the ports, the FIFO recipe and the README, and succeeds.
help=$("$bin/yvo-test-node" --help) || { echo "yvo-test-node --help failed" >&2; exit 1; }
for part in '--port 0' 'mkfifo' 'exec 3>&-' 'tests/node/README.md'; do
  grep -qF -- "$part" <<<"$help" || { echo "yvo-test-node --help does not name $part:" >&2; echo "$help" >&2; exit 1; }
done
echo "both recipes ran; --help names them"
