#!/usr/bin/env bash
# The docs agree with the program: every command and option that
# `bbshost --help` and `bbshost CMD [SUB] --help` list is in the command table
# of docs/sysop-guide.md and in bbshost(1), and every command and option those
# name exists in --help; every key bbshost.toml accepts (the reader's lists in
# bbshost/config, and what `bbshost init` writes) is in the settings table of
# docs/sysop-guide.md and in bbshost.toml(5), and every key those name is
# accepted; and the range and default of each [limits] key are the same in
# all three. Each difference is printed; any fails the test.
#
#   docs_agree.sh BBSHOST_PROGRAM SOURCE_DIR GROFF
set -euo pipefail
program=$1 source=$2 groff=$3
guide=$source/docs/sysop-guide.md
page1=$source/docs/man/bbshost.1
page5=$source/docs/man/bbshost.toml.5
work=$(mktemp -d)
[ -n "${DOCS_AGREE_KEEP:-}" ] || trap 'rm -rf "$work"' EXIT
faults=0
fault() { echo "FAULT: $*" >&2; faults=$((faults + 1)); }

# ---- commands and options --------------------------------------------------
# "PATH OPTION" lines, PATH the command words joined by "_" ("account_add";
# "-" for the program itself), OPTION "-" for a command without options.

# From --help, walking the Subcommands: lists (hidden commands are not listed).
help_of() { "$program" "$@" --help; }
walk_help() {
  local text path subs opts
  text=$(help_of "$@")
  path=$(IFS=_; echo "${*:-}"); path=${path:--}
  subs=$(awk '/^Subcommands:/{s=1; next} /^[^ ]/{s=0} s && /^  [a-z]/{print $1}' <<<"$text")
  opts=$(awk '/^Options:/{s=1; next} /^[^ ]/{s=0} s && /^  -/{print $1}' <<<"$text" |
         tr ',' '\n' | sed 's/[{:].*//' | grep -E '^--' | grep -vx -- '--help' || true)
  if [ -n "$opts" ]; then
    for o in $opts; do echo "$path $o"; done
  elif [ -z "$subs" ]; then
    echo "$path -"
  fi
  for s in $subs; do walk_help "$@" "$s"; done
}
walk_help | sort -u > "$work/help"
[ -s "$work/help" ] || { echo "FAULT: $program --help listed nothing" >&2; exit 1; }
# `rates check DIR` is a form of `rates` that its --help names in words.
rates_help=$(help_of rates)

# From command synopses: each `bbshost WORDS ... --OPTION ...`.
synopses_to_pairs() {
  while IFS= read -r synopsis; do
    set -- $synopsis
    shift  # bbshost
    local words=()
    while [ $# -gt 0 ] && [[ $1 =~ ^[a-z]+$ ]]; do words+=("$1"); shift; done
    local path; path=$(IFS=_; echo "${words[*]:-}"); path=${path:--}
    local opts; opts=$(grep -oE -- '--[a-z][a-z-]*' <<<"$*" | sort -u || true)
    if [ -z "$opts" ]; then echo "$path -"; else for o in $opts; do echo "$path $o"; done; fi
  done | sort -u
}
# The guide: the code spans beginning `bbshost` in the first column of the
# table under "## The command line".
awk '/^## The command line/{s=1; next} /^## /{s=0} s && /^\| `bbshost/' "$guide" |
  awk -F' \\| ' '{print $1}' | grep -oE '`bbshost[^`]*`' | tr -d '`' | sed 's/\\|/|/g' |
  synopses_to_pairs > "$work/guide"
# bbshost(1): the lines beginning `bbshost` in OPTIONS and COMMANDS.
"$groff" -man -Tascii -rLL=400n -P-cbou "$page1" 2>/dev/null |
  awk '/^(OPTIONS|COMMANDS)$/{s=1; next} /^[A-Z][A-Z ]*$/{s=0} s' |
  sed -n 's/^ *\(bbshost\( .*\)\?\)$/\1/p' | synopses_to_pairs > "$work/man1"

compare_commands() {  # NAME FILE
  local name=$1 file=$2
  [ -s "$file" ] || { fault "$name names no command at all"; return; }
  # Options with "-" placeholders stripped, per command.
  while read -r path option; do
    grep -q "^$path " "$file" || { fault "$name has no command \"${path//_/ }\" that --help lists"; continue; }
    [ "$option" = - ] || grep -qx -- "$path $option" "$file" ||
      fault "$name does not give \"${path//_/ }\" the option $option that --help lists"
  done < "$work/help"
  while read -r path option; do
    if ! grep -q "^$path " "$work/help"; then
      if [ "$path" = rates_check ] && grep -q '`rates check DIR`' <<<"$rates_help"; then
        [ "$option" = - ] || fault "$name gives \"rates check\" the option $option, which it does not take"
        continue
      fi
      fault "$name names a command \"${path//_/ }\" that --help does not list"
      continue
    fi
    [ "$option" = - ] || grep -qx -- "$path $option" "$work/help" ||
      fault "$name gives \"${path//_/ }\" the option $option, which --help does not list"
  done < "$file"
}
compare_commands docs/sysop-guide.md "$work/guide"
compare_commands bbshost.1 "$work/man1"

# ---- settings of bbshost.toml -------------------------------------------------
# "TABLE KEY" lines.
reader=$source/bbshost/config/config_file.cpp
# The tables, from the top-level only({...}) list.
tables=$(grep -oE 'top\.only\(\{[^}]*\}' "$reader" | grep -oE '"[a-z_]+"' | tr -d '"')
[ -n "$tables" ] || fault "no table list found in $reader"
# Each table's keys: the r.only({...}) that follows its top.table[s]("NAME").
awk '
  match($0, /top\.tables?\("[a-z_]+"\)/) { t = substr($0, RSTART, RLENGTH); gsub(/.*\("|"\)/, "", t) }
  /r\.only\(\{/ { line = $0; sub(/.*r\.only\(\{/, "", line); sub(/\}.*/, "", line)
                  n = split(line, keys, ","); for (i = 1; i <= n; i++) { k = keys[i]; gsub(/[ "]/, "", k); print t, k } }
' "$reader" > "$work/accepted"
# [limits] reads its keys from a table of its own.
grep -oE '\{"[a-z_]+", &HostLimits' "$source/bbshost/config/limit_keys.cpp" |
  grep -oE '"[a-z_]+"' | tr -d '"' | sed 's/^/limits /' >> "$work/accepted"
grep -oE 'kOneLogonKey = "[a-z_]+"' "$source/bbshost/config/limit_keys.h" |
  grep -oE '"[a-z_]+"' | tr -d '"' | sed 's/^/limits /' >> "$work/accepted"
sort -u -o "$work/accepted" "$work/accepted"
for t in $tables; do grep -q "^$t " "$work/accepted" || fault "no keys found for the table $t in $reader"; done
# What `bbshost init` writes (set or commented out) must be accepted too.
"$program" init --demo "$work/folder" > /dev/null
awk '
  /^#? *\[\[?[a-z_]+\]\]?/ { t = $0; sub(/^#? *\[\[?/, "", t); sub(/[]].*/, "", t) }
  match($0, /^#? *[a-z_]+ = /) { k = substr($0, RSTART, RLENGTH); gsub(/[# =]/, "", k); print t, k }
' "$work/folder/bbshost.toml" | sort -u > "$work/template"
[ -s "$work/template" ] || fault "no key found in the bbshost.toml that init writes"
while read -r t k; do
  grep -qx "$t $k" "$work/accepted" || fault "bbshost init writes [$t] $k, which the reader does not accept"
done < "$work/template"

# The guide: the rows of its settings table, | `[TABLE]` | `KEY` | ...
grep -oE '^\| `\[\[?[a-z_]+\]\]?` \| `[a-z_]+` \|' "$guide" |
  sed -E 's/^\| `\[\[?([a-z_]+)\]\]?` \| `([a-z_]+)` \|/\1 \2/' | sort -u > "$work/guide_keys"
# bbshost.toml(5): the .TP entries (.B KEY) under each .SH "[TABLE]".
awk '
  /^\.SH "?\[\[?[a-z_]+\]\]?"?$/ { t = $0; sub(/^\.SH "?\[\[?/, "", t); sub(/[]].*/, "", t); next }
  /^\.SH/ { t = "" }
  prev == ".TP" && t != "" && /^\.B [a-z_]+$/ { print t, $2 }
  { prev = $0 }
' "$page5" | sort -u > "$work/man5_keys"

compare_keys() {  # NAME FILE
  local name=$1 file=$2
  while read -r t k; do
    grep -qx "$t $k" "$file" || fault "$name does not describe [$t] $k, which bbshost.toml accepts"
  done < "$work/accepted"
  while read -r t k; do
    grep -qx "$t $k" "$work/accepted" || fault "$name describes [$t] $k, which bbshost.toml does not accept"
  done < "$file"
}
compare_keys docs/sysop-guide.md "$work/guide_keys"
compare_keys bbshost.toml.5 "$work/man5_keys"

# The numbers of [limits]: the range and default that init writes beside
# each key ("# KEY = DEFAULT   # LOW to HIGH: ...") are the ones the guide's
# row ("| `[limits]` | `KEY` | LOW-HIGH ... | DEFAULT |") and the manual page
# (".B KEY" then "LOW to HIGH, default DEFAULT") give.
sed -n 's/^# \([a-z_]*\) = \([0-9]*\)   # \([0-9]*\) to \([0-9]*\):.*/\1 \2 \3 \4/p' \
  "$work/folder/bbshost.toml" > "$work/limit_numbers"
[ -s "$work/limit_numbers" ] || fault "no [limits] ranges found in the bbshost.toml that init writes"
while read -r key default low high; do
  grep -qE "^\| \`\[limits\]\` \| \`$key\` \| $low-$high( s)? \| $default \|" "$guide" ||
    fault "docs/sysop-guide.md does not give [limits] $key as $low-$high, default $default"
  awk -v key="$key" 'found { print; exit } $0 == ".B " key { found = 1 }' "$page5" |
    grep -q "^$low to $high, default $default:" ||
    fault "bbshost.toml.5 does not give [limits] $key as \"$low to $high, default $default\""
done < "$work/limit_numbers"

echo "commands and options from --help: $(wc -l < "$work/help"); settings: $(wc -l < "$work/accepted")"
[ "$faults" -eq 0 ] || { echo "$faults fault(s)" >&2; exit 1; }
