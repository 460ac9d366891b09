#!/usr/bin/env bash
# quex.exe under wine on names that Windows' path rules would rewrite, or
# that lie outside any ANSI code page, made on the Unix side where any
# name can be made. Each must be reported once, with its own digest and
# its name as stored, in UTF-8; a name with a character Windows never
# allows in a name is refused, and never stands for another entry.
#
# Usage: found_names_test.sh WINE QUEX_EXE
set -uo pipefail
wine=$1
quex=$(realpath "$2")
folder=$(mktemp -d "${TMPDIR:-/tmp}/quex-names-XXXXXX")
trap 'rm -rf "$folder"' EXIT
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# The Windows form of a Unix path under wine's drive Z:.
windows_path() {
  printf 'Z:%s' "$1" | tr / '\\'
}

# quex.exe's output with CR LF folded, minus the start-up texts; a line
# without its CR is reported.
run_quex() {
  local out err
  out=$(cd "$folder" && "$wine" "$quex" -nn "$@" 2>"$folder.err" </dev/null)
  err=$(cat "$folder.err")
  rm -f "$folder.err"
  if printf '%s\n' "$out" | grep -qv $'\r$' && [ -n "$out" ]; then
    fail "a report line without CR"
  fi
  stdout=$(printf '%s' "$out" | tr -d '\r' | LC_ALL=C sort)
  stderr=$(printf '%s' "$err" | tr -d '\r' | grep '^quex:' | LC_ALL=C sort)
}

# name|content: names beside a twin that the system's path rules, or an
# ANSI code page, would take them for; and a device name.
rows=(
  "t|A" "t.|B"
  "s|C" "s |D"
  "ab|G" "āb|H"
  "o|J" "ő|I"
  "日本.txt|K"
  "nul.txt|L"
)
# Names where each length of UTF-8 begins (U+0080, U+0800, U+10000), and
# Cyrillic, fullwidth forms, plane 4 and tag characters.
boundary_names=($'\xc2\x80' Жж $'\xe0\xa0\x80' Ａｂ $'\xf0\x90\x80\x80' $'\xf1\x80\x80\x80' $'\xf3\xa0\x81\x91\xf3\xa0\x81\x98')
for name in "${boundary_names[@]}"; do
  rows+=("$name|$name")
done
mkdir "$folder/b"
printf E >"$folder/b/x"
printf F >"$folder/b\\x"
# On NTFS "a:b" is the stream b of the file a: a name with ':' is refused.
printf a >"$folder/a"
printf N >"$folder/a:b"

pattern=$(windows_path "$folder")
prefix=$(printf '%s' "$pattern" | tr a-z A-Z)\\
expected_out=
for row in "${rows[@]}"; do
  name=${row%%|*}
  printf '%s' "${row#*|}" >"$folder/$name"
  digest=$(md5sum <"$folder/$name" | cut -d' ' -f1)
  expected_out+=" $digest  MD5  $prefix$name"$'\n'
done
expected_out+=" 0cc175b9c0f1b6a831c399e269772661  MD5  ${prefix}a"$'\n'
expected_out=$(printf '%s' "$expected_out" | LC_ALL=C sort)
run_quex "$pattern\\*"
[ "$stdout" = "$expected_out" ] ||
  fail "each name once with its own digest:"$'\n'"$stdout"$'\n'"expected:"$'\n'"$expected_out"
[ "$stderr" = "quex: error opening file ${prefix}a:b"$'\n'"quex: error opening file ${prefix}b\\x" ] ||
  fail "a:b and b\\x are refused, and nothing else:"$'\n'"$stderr"

# Each of those names, typed, matches itself.
run_quex "${boundary_names[@]}"
expected_out=
for name in "${boundary_names[@]}"; do
  expected_out+=" $(printf '%s' "$name" | md5sum | cut -d' ' -f1)  MD5  $name"$'\n'
done
expected_out=$(printf '%s' "$expected_out" | LC_ALL=C sort)
[ "$stdout" = "$expected_out" ] && [ -z "$stderr" ] ||
  fail "names at the bounds of UTF-8, typed:"$'\n'"$stdout"$'\n'"$stderr"

# A typed name that the path rules would take for a device (nul.txt, con,
# aux.c; also with a trailing dot, which the rules drop) is the file of
# that name in its folder; a device's name with no such file there matches
# nothing. No device is read, and nothing is refused.
mkdir "$folder/dev"
for name in con aux.c prn.txt; do
  printf '%s' "$name" >"$folder/dev/$name"
done
run_quex nul.txt dev/con 'dev\aux.c' dev/PRN.TXT. dev/com1 'dev/nul.*'
expected_out=$(printf '%s\n' " $(printf L | md5sum | cut -d' ' -f1)  MD5  nul.txt" \
  " $(printf con | md5sum | cut -d' ' -f1)  MD5  DEV/con" \
  " $(printf aux.c | md5sum | cut -d' ' -f1)  MD5  DEV\aux.c" \
  " $(printf prn.txt | md5sum | cut -d' ' -f1)  MD5  DEV/prn.txt" | LC_ALL=C sort)
[ "$stdout" = "$expected_out" ] && [ -z "$stderr" ] ||
  fail "device names typed:"$'\n'"$stdout"$'\n'"$stderr"$'\n'"expected:"$'\n'"$expected_out"

# A path far past 260 characters, found and digested.
deep=$(printf 'd%.0s' {1..120})/$(printf 'e%.0s' {1..120})
long_name=$(printf 'n%.0s' {1..200}).dat
mkdir -p "$folder/long/$deep"
printf abc >"$folder/long/$deep/$long_name"
run_quex "long/$deep/*.dat"
printed=$(printf '%s' "long/$deep/" | tr a-z A-Z)$long_name
[ "$stdout" = " 900150983cd24fb0d6963f7d28e17f72  MD5  $printed" ] && [ -z "$stderr" ] ||
  fail "a path of ${#printed} characters:"$'\n'"$stdout"$'\n'"$stderr"

# Arguments come from the wide command line: a pattern outside the ANSI
# code page finds its files.
run_quex "日本.txt" "ő"
[ "$stdout" = "$(printf '%s\n' " a5f3c6a11b03839d46af9fb43c97c188  MD5  日本.txt" \
  " dd7536794b63bf90eccfd37f9b147d7f  MD5  ő" | LC_ALL=C sort)" ] && [ -z "$stderr" ] ||
  fail "patterns in UTF-8:"$'\n'"$stdout"$'\n'"$stderr"

# A pattern in the \\?\ form names exactly the folder it says: "d." beside
# "d", which the path rules would take for it.
mkdir "$folder/dots" "$folder/dots/d." "$folder/dots/d"
printf dot >"$folder/dots/d./f"
printf only >"$folder/dots/d./only"
printf plain >"$folder/dots/d/f"
extended='\\?\'$(windows_path "$folder/dots/d.")'\*'
printed=$(printf '%s' "$extended" | tr a-z A-Z | sed 's/\*$//')
run_quex "$extended"
expected_out=$(for name in f only; do
  echo " $(md5sum <"$folder/dots/d./$name" | cut -d' ' -f1)  MD5  $printed$name"
done | LC_ALL=C sort)
[ "$stdout" = "$expected_out" ] && [ -z "$stderr" ] || fail "the pattern $extended:"$'\n'"$stdout"$'\n'"$stderr"

# Linux's /proc through drive Z:: a file that says it is empty is read
# whole, as the Linux build reads it.
run_quex 'Z:\proc\version'
[ "$stdout" = " $(md5sum </proc/version | cut -d' ' -f1)  MD5  Z:\PROC\version" ] && [ -z "$stderr" ] ||
  fail "a file of /proc read whole:"$'\n'"$stdout"$'\n'"$stderr"

# An argument of characters that take three bytes each in UTF-8 and one
# unit each in UTF-16, the most bytes a unit takes.
mkdir "$folder/cjk"
printf abc >"$folder/cjk/日本"
out=$(cd "$folder/cjk" && "$wine" "$quex" -nn 日本 2>/dev/null </dev/null)
status=$?
[ "$(printf '%s' "$out" | tr -d '\r')" = " 900150983cd24fb0d6963f7d28e17f72  MD5  日本" ] && [ "$status" -eq 0 ] ||
  fail "the argument 日本 (status $status):"$'\n'"$out"

: a copy in a
# folder whose name is outside the ANSI code page still verifies itself.
mkdir "$folder/日本"
cp "$quex" "$folder/日本/quex.exe"
err=$(cd "$folder" && "$wine" "$folder/日本/quex.exe" -nn nothing 2>&1 >/dev/null </dev/null | tr -d '\r')
case $err in
*"cannot be verified"* | *"has been modified"*) fail "self-check from a folder named 日本:"$'\n'"$err" ;;
esac

# On a console every name reads as it is stored. script gives quex.exe a
# terminal, which wine makes its console; the terminal's own control
# sequences are taken out of what it shows.
if command -v script >/dev/null; then
  shown=$(cd "$folder" && LANG=C.UTF-8 timeout 60 script -qec "'$wine' '$quex' -nn 'āb' '日本.txt' 'b?x'" /dev/null \
    </dev/null | sed 's/\x1b\[[?0-9;]*[A-Za-z]//g; s/\x1b[]][^\x07]*\x07//g' | tr -d '\r')
  for line in " c1d9f50f86825a1a2302ec2449c17196  MD5  āb" " a5f3c6a11b03839d46af9fb43c97c188  MD5  日本.txt" \
    'quex: error opening file b\x'; do
    printf '%s\n' "$shown" | grep -qxF "$line" || fail "on a console, the line $line:"$'\n'"$shown"
  done
else
  echo "no script(1): the console is not tried"
fi

[ "$failures" -eq 0 ] || exit 1
echo "all found-name cases pass"
