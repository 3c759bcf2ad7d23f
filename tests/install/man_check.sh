#!/usr/bin/env bash
# A man page must format without a single warning: man_check.sh GROFF PAGE
set -euo pipefail
out=$("$1" -man -ww -z "$2" 2>&1)
if [ -n "$out" ]; then
  printf '%s\n' "$out"
  exit 1
fi
