#!/usr/bin/env bash
# The manual pages render without a warning, and each has what man(1) and
# apropos(1) look for: a .TH of its own name and section, a NAME line
# "name \- what it is", and the sections a reader expects.
#
#   man_pages.sh GROFF PAGE...
set -euo pipefail
groff=$1; shift
[ -x "$groff" ] || { echo "FAULT: groff not found ($groff); scripts/deps installs groff-base" >&2; exit 1; }
faults=0
fault() { echo "FAULT: $*" >&2; faults=$((faults + 1)); }
for page in "$@"; do
  file=$(basename "$page")
  name=${file%.*} section=${file##*.}
  warnings=$("$groff" -man -Tutf8 -ww -z "$page" 2>&1 || true)
  [ -z "$warnings" ] || fault "$file: groff warns: $warnings"
  head=$(grep -m1 '^\.TH ' "$page" || true)
  title=$(awk '{print $2}' <<<"$head") number=$(awk '{print $3}' <<<"$head")
  [ "$title" = "$(tr '[:lower:]' '[:upper:]' <<<"$name")" ] || fault "$file: .TH names \"$title\", expected ${name^^}"
  [ "$number" = "$section" ] || fault "$file: .TH gives section \"$number\", expected $section"
  grep -q "^$name \\\\- ." "$page" || fault "$file: no NAME line \"$name \\- ...\""
  text=$("$groff" -man -Tascii -P-cbou "$page" 2>/dev/null)
  for heading in NAME DESCRIPTION "SEE ALSO"; do
    grep -qx "$heading" <<<"$text" || fault "$file: no $heading section in what it renders"
  done
  [ "$section" != 1 ] || grep -qx SYNOPSIS <<<"$text" || fault "$file: no SYNOPSIS section"
done
[ "$faults" -eq 0 ] || { echo "$faults fault(s)" >&2; exit 1; }
echo "$# pages render cleanly"
