#!/bin/bash
# Lists the writable data of the given objects or libraries (namespace-scope and function-local
# statics alike) that mutable_statics.allow does not name: a run's state lives in the objects that
# the run makes and hands down, and only what must stay program-wide is allowed here.
#   mutable_statics.sh NM ALLOW_FILE LIBRARY...
# Exit 1, with one line per symbol, when any is left over.
set -u
nm=$1
allow=$2
shift 2

patterns=()
while IFS= read -r line; do
  [[ -z $line || $line == \#* ]] && continue
  patterns+=("$line")
done <"$allow"

found=0
while IFS=$'\t' read -r name section; do
  # A constant by its name, the compiler's own data, the standard library's.
  last=${name##*::}
  [[ $last =~ ^k[A-Z] ]] && continue
  [[ $name == DW.ref.* || $name == "guard variable for "* || $name == std::* || $name == __* ]] && continue
  ok=0
  for p in "${patterns[@]}"; do
    # shellcheck disable=SC2053
    if [[ $name == $p ]]; then ok=1; break; fi
  done
  if [[ $ok == 0 ]]; then
    echo "mutable static: $name ($section)"
    found=1
  fi
done < <(for lib in "$@"; do
  "$nm" -C -f sysv --defined-only "$lib" 2>/dev/null | awk -F'|' '{
    name = $1; type = $3; section = $7
    gsub(/^ +| +$/, "", name); gsub(/ /, "", type); gsub(/ /, "", section)
    if (type ~ /^[bBdD]$/ && section !~ /^\.data\.rel\.ro/ && section !~ /^\.rodata/) print name "\t" section
  }'
done | sort -u)
exit $found
