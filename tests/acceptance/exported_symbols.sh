#!/usr/bin/env bash
# The shared library exports exactly the flat interface: every dynamic symbol
# it defines is a yvo_* name, and every function that the public headers
# declare with YVO_API is among them.
#   usage: exported_symbols.sh <libyvo.so> <include/yvo directory>
set -euo pipefail
library=$1
headers=$2

exported=$(nm -D --defined-only "$library" | awk '{print $NF}' | sed 's/@.*//' | sort -u)
declared=$(cat "$headers"/*.h | tr '\n' ' ' | grep -oE 'YVO_API[^;{]*\(' |
           grep -oE 'yvo_[A-Za-z0-9_]+ *\($' | tr -d ' (' | sort -u)

status=0
foreign=$(grep -v '^yvo_' <<<"$exported" || true)
if [ -n "$foreign" ]; then
  echo "exported symbols outside the flat interface:" >&2
  echo "$foreign" >&2
  status=1
fi
missing=$(comm -23 <(echo "$declared") <(echo "$exported"))
if [ -n "$missing" ]; then
  echo "declared in the public headers but not exported:" >&2
  echo "$missing" >&2
  status=1
fi
if [ -z "$declared" ]; then
  echo "no YVO_API declaration found under $headers" >&2
  status=1
fi
exit $status
