#!/bin/bash
# The folders of src/ are layers: each may include only its own headers and those of the layers
# below it, given bottom first. Checks every quoted include of every source and header:
#   - "folder/..." names the same layer or one below it (a strict order leaves no room for a cycle);
#   - no include steps out of its folder with "../";
#   - a source's own header (x.cpp's x.h) lies beside it, so that no layer declares what a layer
#     above it defines;
#   - every folder of src/ is a layer, or picshow, which includes no layer and is included by none;
#   - only the system layers include the operating system's own interface (unistd.h, fcntl.h,
#     sys/..., termios.h, signal.h and the like): the layers above reach it through them.
# Usage: include_graph.sh [--system LAYER,...] SRC LAYER... ; prints each offending line, exits 1
# when there is one.
set -u
declare -A system_layer
if [[ ${1-} == --system ]]; then
  IFS=, read -ra names <<<"$2"
  for name in "${names[@]}"; do system_layer[$name]=1; done
  shift 2
fi
system_layer[picshow]=1  # a program of its own, beside the layers
src=$1
shift
declare -A rank
i=0
for layer in "$@"; do
  rank[$layer]=$i
  i=$((i + 1))
done
rank[picshow]=-1

bad=0
complain() {
  echo "$1"
  bad=1
}

for dir in "$src"/*/; do
  folder=$(basename "$dir")
  [[ -n ${rank[$folder]+x} ]] || complain "$folder: a folder of src that is not a layer"
done

while IFS= read -r -d '' file; do
  rel=${file#"$src"/}
  folder=${rel%%/*}
  [[ -n ${rank[$folder]+x} ]] || continue
  mine=${rank[$folder]}
  if [[ -z ${system_layer[$folder]+x} ]]; then
    while IFS= read -r hit; do
      complain "$rel:${hit%%:*}: ${hit#*:} is the system's interface, outside the system layers"
    done < <(grep -n -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*<(sys/[a-z_]+|unistd|fcntl|termios|dirent|poll|spawn|dlfcn|link|pwd|grp|signal|elf|sched|pthread)\.h>|^[[:space:]]*#[[:space:]]*include[[:space:]]*<csignal>' "$file")
  fi
  while IFS= read -r hit; do
    line=${hit%%:*}
    target=$(sed -E 's/^[^"]*"([^"]*)".*/\1/' <<<"${hit#*:}")
    where="$rel:$line: #include \"$target\""
    case $target in
      ../* | */../*) complain "$where steps out of its folder"; continue ;;
      */*) ;;
      *) continue ;;  # a file beside the includer
    esac
    to=${target%%/*}
    own=$(basename "$rel" .cpp)
    if [[ $rel == *.cpp && $(basename "$target") == "$own.h" && $to != "$folder" ]]; then
      complain "$where: the header of $rel lies in $to, not beside it"
    fi
    if [[ -z ${rank[$to]+x} ]]; then
      complain "$where names no layer"
    elif [[ $folder == picshow || $to == picshow ]]; then
      [[ $folder == "$to" ]] || complain "$where crosses between picshow and lumitor"
    elif ((rank[$to] > mine)); then
      complain "$where climbs from $folder to $to"
    fi
  done < <(grep -n -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file")
done < <(find "$src" -type f \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z)
exit $bad
