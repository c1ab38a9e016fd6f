#!/usr/bin/env bash
# What `make run` starts: the best runnable thing the build has.
set -euo pipefail
build=${1:-build}
if [ -x "$build/tools/analysis_demo" ]; then
  exec "$build/tools/analysis_demo"
fi
echo "Nothing runnable has been built yet." >&2
exit 1
