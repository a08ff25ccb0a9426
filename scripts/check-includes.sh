#!/usr/bin/env bash
# Fails when a source file includes a header from a folder that its target
# does not link: an include that goes up or sideways in the layers.
#
#   scripts/check-includes.sh RULES [ROOT]
#
# RULES is the list the build writes (<build>/include-rules.txt): per line a
# folder of the build, a tab, and the folders its targets may include from,
# or "-" for a folder that builds no target (no source file may sit there
# directly), then the folder's targets and the folders they link (for the
# layer table of docs/architecture.md, which must match: see
# scripts/layer-table.sh).
# A file belongs to the nearest folder above it that has a CMakeLists.txt;
# so does a header. Test support under tests/<folder> counts as <folder>.
# Folders with a CMakeLists.txt that the build does not add yet are skipped.
set -euo pipefail

rules=${1:?usage: $0 RULES [ROOT]}
root=${2:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root"

declare -A allowed=()
while IFS=$'\t' read -r folder list _targets _links; do
  [ -n "$folder" ] && allowed[$folder]=$list
done < "$rules"

# owner_of DIR: the nearest folder at or above DIR with a CMakeLists.txt, in
# $owner ("." when there is none).
declare -A owners=()
owner_of() {
  local d=$1
  if [ -n "${owners[$d]+x}" ]; then owner=${owners[$d]}; return; fi
  local start=$d
  while [ "$d" != "." ] && [ ! -f "$d/CMakeLists.txt" ]; do
    case "$d" in */*) d=${d%/*} ;; *) d=. ;; esac
  done
  owners[$start]=$d
  owner=$d
}

# may_use FOLDER OTHER: whether FOLDER's targets may include from OTHER.
may_use() {
  local folder=$1 other=$2 f
  [ "$folder" = "$other" ] && return 0
  for f in ${allowed[$folder]}; do
    owner_of "$f"
    [ "$owner" = "$other" ] && return 0
    [ "tests/$owner" = "$other" ] && return 0
  done
  return 1
}

faults=0
files=()
while IFS= read -r -d '' file; do
  files+=("${file#./}")
done < <(find . \( -path ./build -o -path ./.git \) -prune -o -type f \
              \( -name '*.h' -o -name '*.hpp' -o -name '*.c' -o -name '*.cc' -o -name '*.cpp' \) -print0)

# folder_of FILE: the folder of the build that FILE belongs to, in $folder;
# empty when the build does not check it.
folder_of() {
  case "$1" in */*) owner_of "${1%/*}" ;; *) owner_of . ;; esac
  folder=$owner
  if [ "$folder" = "." ] || [ -z "${allowed[$folder]+x}" ]; then
    folder=""
  fi
}

# A subfolder without a CMakeLists.txt under such a folder is not built yet
# (a new folder in the making); only files that sit in it directly count.
for file in "${files[@]}"; do
  folder_of "$file"
  if [ -n "$folder" ] && [ "${allowed[$folder]}" = "-" ] && [ "${file%/*}" = "$folder" ]; then
    echo "$file: sits in $folder, which builds no target; move it into its subsystem's folder" >&2
    faults=$((faults + 1))
  fi
done

while IFS= read -r hit; do
  file=${hit%%:*}
  rest=${hit#*:}
  lineno=${rest%%:*}
  line=${rest#*:}
  folder_of "$file"
  [ -n "$folder" ] && [ "${allowed[$folder]}" != "-" ] || continue
  [[ "$line" =~ include[[:space:]]*\"([^\"]+)\" ]] || continue
  path=${BASH_REMATCH[1]}
  [[ "$path" == */* ]] || continue
  if [ ! -f "$path" ]; then
    # Test programs also find headers relative to tests/.
    [ -f "tests/$path" ] || continue
    path=tests/$path
  fi
  owner_of "${path%/*}"
  other=$owner
  [ "$other" = "." ] && continue
  if ! may_use "$folder" "$other"; then
    echo "$file:$lineno: includes \"${BASH_REMATCH[1]}\" from $other, which the targets of $folder do not link" >&2
    faults=$((faults + 1))
  fi
done < <(printf '%s\0' "${files[@]}" | xargs -0 grep -HnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' || true)

if [ "$faults" -gt 0 ]; then
  echo "check-includes: $faults include(s) against the layers (see docs/architecture.md)" >&2
  exit 1
fi

# The page's layer table is the build's.
bash "$root/scripts/layer-table.sh" "$rules" --check
