#!/usr/bin/env bash
# Runs the benchmarks over generated worlds; see bench/README.md.
set -euo pipefail
echo "no benchmarks yet"
