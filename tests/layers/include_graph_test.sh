#!/bin/bash
# include_graph.sh passes the real tree and finds each kind of fault in a small planted one.
set -u
here=$(cd "$(dirname "$0")" && pwd)
check=$here/include_graph.sh
fail=0

if ! out=$(bash "$check" "$@"); then
  echo "the source tree breaks its layers:"
  echo "$out"
  fail=1
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
plant() {  # plant WHAT FILE LINE EXPECTED: a tree of low/ and high/ with one extra line
  rm -rf "$tmp/src"
  mkdir -p "$tmp/src/low" "$tmp/src/high" "$tmp/src/picshow"
  printf '#include "low/a.h"\n#include <vector>\n#include "b.h"\n' >"$tmp/src/high/b.cpp"
  printf '#pragma once\n' >"$tmp/src/low/a.h"
  mkdir -p "$(dirname "$tmp/src/$2")"
  printf '%s\n' "$3" >>"$tmp/src/$2"
  out=$(bash "$check" --system low "$tmp/src" low high)
  code=$?
  if [[ -z $4 ]]; then
    [[ $code == 0 && -z $out ]] || { echo "$1: flagged: $out"; fail=1; }
  else
    [[ $code == 1 && $out == *"$4"* ]] || { echo "$1: not flagged as '$4' (code $code): $out"; fail=1; }
  fi
}
plant "a sound tree" high/c.h '#include "high/b.h"' ""
plant "a climb" low/a.h '#include "high/b.h"' 'low/a.h:2: #include "high/b.h" climbs from low to high'
plant "a spaced climb" low/a.cpp '  #  include "high/b.h"' 'climbs from low to high'
plant "a step out" low/a.cpp '#include "../high/b.h"' 'steps out of its folder'
plant "an unknown folder" low/a.cpp '#include "other/x.h"' 'names no layer'
plant "a folder out of the order" mid/x.cpp '#include "low/a.h"' 'mid: a folder of src that is not a layer'
plant "a header below its source" high/c.cpp '#include "low/c.h"' 'the header of high/c.cpp lies in low, not beside it'
plant "picshow and lumitor" picshow/p.cpp '#include "low/a.h"' 'crosses between picshow and lumitor'
plant "the system below" low/a.cpp '#include <sys/stat.h>' ""
plant "the system above" high/c.cpp '#include <unistd.h>' 'high/c.cpp:1: #include <unistd.h> is the system'"'"'s interface, outside the system layers'
plant "a signal above" high/c.cpp '#include <csignal>' 'outside the system layers'
exit $fail
