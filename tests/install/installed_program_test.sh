#!/usr/bin/env bash
# installed_program_test.sh CMAKE BUILD_DIR - installs BUILD_DIR into a
# temporary prefix and uses the installed program there; fails naming what
# is missing or what a command said.
set -euo pipefail
cmake=$1 build=$2
prefix=$(mktemp -d "${TMPDIR:-/tmp}/bbshost-install-XXXXXX")
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

"$cmake" --install "$build" --prefix "$prefix" >"$prefix/install.log" 2>&1 ||
  { cat "$prefix/install.log" >&2; fail "cmake --install"; }
for file in bin/bbshost bin/modules/VELKO.so share/bbshost/VELKO.MDF share/bbshost/velko.mcv \
            share/man/man1/bbshost.1 share/man/man5/bbshost.toml.5 \
            share/bash-completion/completions/bbshost; do
  [ -e "$prefix/$file" ] || fail "$file is not installed"
done

# init copies the installed module files; the folder's default module
# directory is modules/ beside the installed program.
out=$("$prefix/bin/bbshost" init "$prefix/board") || fail "init: $out"
grep -q "VELKO.MDF" <<<"$out" || fail "init did not copy VELKO.MDF: $out"
cmp -s "$prefix/board/velko.mcv" "$prefix/share/bbshost/velko.mcv" || fail "velko.mcv differs from the installed one"
check=$("$prefix/bin/bbshost" rates check "$prefix/board" 2>&1) || fail "rates check: $check"
# A new folder has no schedules: the plug-in's own check says so.
grep -q "no rate schedule covers it" <<<"$check" || fail "the installed plug-in did not check its data: $check"
echo "1 passed, 0 failed"
