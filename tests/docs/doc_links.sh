#!/usr/bin/env bash
# Every link between the docs' pages lands: the file exists, and a #anchor
# is the anchor of one of its headings (as GitHub makes them: lower case,
# punctuation dropped, blanks as hyphens).
#
#   doc_links.sh SOURCE_DIR
set -euo pipefail
cd "$1"
pages=(README.md velko/README.md docs/*.md)
faults=0
anchors() {  # the heading anchors of FILE, outside code blocks
  awk '/^```/{f=!f; next} !f && /^#+ /' "$1" | sed -E 's/^#+ //' |
    tr '[:upper:]' '[:lower:]' | sed -E 's/[^a-z0-9 _-]//g; s/ /-/g'
}
for page in "${pages[@]}"; do
  dir=$(dirname "$page")
  # [text](target) outside code spans and blocks, local targets only.
  links=$(awk '/^```/{f=!f; next} !f' "$page" | sed -E 's/`[^`]*`//g' |
          grep -oE '\]\([^) ]+\)' | sed -E 's/^\]\(//; s/\)$//' | grep -vE '^[a-z]+:' || true)
  for link in $links; do
    file=${link%%#*} anchor=
    [[ $link == *#* ]] && anchor=${link#*#}
    target=$page
    [ -z "$file" ] || target=$(realpath -m --relative-to=. "$dir/$file")
    if [ ! -e "$target" ]; then
      echo "FAULT: $page links to $link: no file $target" >&2; faults=$((faults + 1)); continue
    fi
    if [ -n "$anchor" ] && ! anchors "$target" | grep -qx -- "$anchor"; then
      echo "FAULT: $page links to $link: $target has no heading with the anchor #$anchor" >&2
      faults=$((faults + 1))
    fi
  done
done
[ "$faults" -eq 0 ] || { echo "$faults fault(s)" >&2; exit 1; }
echo "links of ${#pages[@]} pages land"
