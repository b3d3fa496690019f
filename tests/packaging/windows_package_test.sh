#!/usr/bin/env bash
# The Windows release archives as cpack makes them: the programs' archive holds every
# program with its icon and version information and without debug information, the read-me
# with Windows line ends that names every exit code and run option korvex-cli.exe --help
# names, and the demo files; the debug archive holds each program's debug information, which
# the program's .gnu_debuglink names.
# Usage: windows_package_test.sh BUILD_DIR VERSION OBJDUMP WINE
set -uo pipefail
build=$1 version=$2 objdump=$3 wine=$4
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cpack --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; echo "FAIL: cpack failed"; exit 1; }
name=korvex-$version-win64
for archive in "$name" "$name-debug"; do
  [[ -f $work/package/$archive.zip ]] || { echo "FAIL: no $archive.zip"; exit 1; }
  unzip -q "$work/package/$archive.zip" -d "$work/$archive" || { echo "FAIL: $archive.zip"; exit 1; }
done
shipped=$work/$name/$name
# The debug archive has the same top folder: unpacked over the programs, each .debug file
# lands beside its program, where gdb looks for it.
debug=$work/$name-debug/$name

expected="README.txt demo/demo_type2_v123.qfw demo/demo_type2_v124.qfw korvex-cli.exe korvex-qfw.exe korvex.exe"
listed=$(cd "$shipped" && find . -type f | sed 's|^\./||' | LC_ALL=C sort | paste -sd' ')
[[ $listed == "$expected" ]] || fail "$name.zip holds: $listed; expected: $expected"

for program in korvex korvex-cli korvex-qfw; do
  exe=$shipped/$program.exe
  [[ -f $exe ]] || continue
  sections=$("$objdump" -h "$exe" | awk '$1 ~ /^[0-9]+$/ { print $2 }')
  grep -q '^\.debug' <<<"$sections" && fail "$program.exe carries debug sections"
  symbols=$("$objdump" -t "$exe" 2>/dev/null)
  grep -q '(sec ' <<<"$symbols" && fail "$program.exe carries a symbol table"
  # The resource types at the top of the resource tree: icons (3), their group (14) and the
  # version information (16).
  types=$("$objdump" -p "$exe" | sed -n 's/^0[0-9a-f]\{2\}   Entry: ID: 0x0000\([0-9a-f]*\),.*/\1/p' | paste -sd' ')
  for type in 03 0e 10; do
    [[ " $types " == *" $type "* ]] || fail "$program.exe has no resources of type 0x$type ($types)"
  done
  for field in "FileVersion=$version" "ProductVersion=$version" "OriginalFilename=$program.exe"; do
    strings -el "$exe" | grep -A1 -x "${field%%=*}" | grep -qx "${field#*=}" ||
      fail "$program.exe: its version information has no ${field%%=*} ${field#*=}"
  done
  # The link names the debug file; the debug file carries the debug information and symbols.
  rm -f "$work/link"
  "${objdump%objdump}objcopy" --dump-section .gnu_debuglink="$work/link" "$exe" "$work/copy.exe" \
    2>/dev/null
  link=$(tr -d '\0' <"$work/link" 2>/dev/null)
  [[ $link == "$program.exe.debug"* ]] || fail "$program.exe has no .gnu_debuglink to $program.exe.debug"
  [[ -f $debug/$program.exe.debug ]] || { fail "$name-debug.zip has no $program.exe.debug"; continue; }
  "$objdump" -h "$debug/$program.exe.debug" | grep -q ' \.debug_info ' ||
    fail "$program.exe.debug has no .debug_info"
  symbols=$("$objdump" -t "$debug/$program.exe.debug")
  grep -q ' mainCRTStartup$' <<<"$symbols" || fail "$program.exe.debug has no symbols"
done

readme=$shipped/README.txt
[[ $(grep -c $'\r$' "$readme") == $(wc -l <"$readme") ]] || fail "README.txt has lines without CR LF"
grep -q "@" "$readme" && fail "README.txt has a placeholder left: $(grep "@" "$readme")"
help=$("$wine" "$shipped/korvex-cli.exe" --help 2>/dev/null | tr -d '\r')
[[ -n $help ]] || fail "korvex-cli.exe --help printed nothing"
text=$(tr -d '\r' <"$readme")
for code in $(sed -n 's/^  \([0-9]\)  .*/\1/p' <<<"$help") 130; do
  grep -qE "^ +$code  [a-z]" <<<"$text" || fail "README.txt does not describe exit code $code"
done
for option in $(grep -oE -- '--[a-z][a-z-]*' <<<"$help" | sort -u); do
  grep -qF -- "$option" <<<"$text" || fail "README.txt does not name $option"
done

((failures == 0)) && echo "the Windows archives pass"
exit $((failures > 0))
