#!/usr/bin/env bash
# Installs the build with `cmake --install` into a temporary prefix and checks
# what a desktop and a package manager see there:
#   - the layout: bin/ and share/ only, the executable with no run path into
#     the build tree and no library missing;
#   - desktop-file-validate and appstreamcli on the installed entry and
#     metadata, which must also name each other, the installed program and
#     an icon present in every size, each picture of the size it claims;
#   - the installed executable runs in show-desktop mode on the Xvfb in
#     $DISPLAY (tests/support/with-xvfb) and asks for the desktop.
# Usage: check-install.sh BUILD_DIR
set -euo pipefail

build=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

# Stripped, as a package ships it.
cmake --install "$build" --prefix "$prefix" --strip >"$work/install.log"
echo "installed files:"
(cd "$prefix" && find . -type f -o -type l | sort | sed 's/^\./  /')

extra=$(cd "$prefix" && find . -mindepth 1 -maxdepth 1 ! -name bin ! -name share)
[ -z "$extra" ] || fail "installed outside bin/ and share/: $extra"

# The desktop entry and its metadata.
shopt -s nullglob
entries=("$prefix"/share/applications/*.desktop)
metainfos=("$prefix"/share/metainfo/*.metainfo.xml)
[ ${#entries[@]} -eq 1 ] || fail "expected one desktop entry, found ${#entries[@]}"
[ ${#metainfos[@]} -eq 1 ] || fail "expected one AppStream file, found ${#metainfos[@]}"
entry=${entries[0]:-/nonexistent}
metainfo=${metainfos[0]:-/nonexistent}

echo "== desktop-file-validate $(basename "$entry")"
if ! validate_out=$(desktop-file-validate "$entry" 2>&1); then
  fail "desktop-file-validate"
fi
echo "${validate_out:-(no remarks)}"
# Hints are advice; errors and warnings are not acceptable.
remarks=$(grep -v ': hint: ' <<<"$validate_out" || true)
[ -z "$remarks" ] || fail "desktop-file-validate remarks"

echo "== appstreamcli validate --no-net $(basename "$metainfo")"
appstreamcli validate --no-net --explain "$metainfo" || fail "appstreamcli validate"
echo "== appstreamcli validate-tree --no-net"
appstreamcli validate-tree --no-net "$prefix" || fail "appstreamcli validate-tree"

key() { sed -n "s/^$1=//p" "$entry" | head -n 1; }
app_id=$(basename "$entry" .desktop)
[ "$(key Name)" = "Quenmoor" ] || fail "Name is '$(key Name)'"
[ -n "$(key 'Name\[zh_CN\]')" ] || fail "no Chinese name"
[ "$(key Categories)" = "Game;" ] || fail "Categories is '$(key Categories)'"
[ "$(key Icon)" = "$app_id" ] || fail "Icon '$(key Icon)' is not the entry's id $app_id"
grep -q "<id>$app_id</id>" "$metainfo" || fail "AppStream id is not $app_id"
grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" ||
  fail "AppStream does not launch $app_id.desktop"
[ "$(basename "$metainfo")" = "$app_id.metainfo.xml" ] || fail "metainfo file name"
program=$(key Exec | awk '{ print $1 }')
[ -x "$prefix/bin/$program" ] || fail "Exec program '$program' is not installed in bin/"
grep -q "<binary>$program</binary>" "$metainfo" || fail "AppStream does not provide $program"

# The icon in the hicolor theme, every size a real picture of that size.
for size in 16 24 32 48 64 128 256; do
  icon=$prefix/share/icons/hicolor/${size}x${size}/apps/$app_id.png
  if [ ! -f "$icon" ]; then fail "no ${size}px icon"; continue; fi
  dims=$(python3 -c '
import struct, sys
data = open(sys.argv[1], "rb").read(24)
assert data[:8] == b"\x89PNG\r\n\x1a\n" and data[12:16] == b"IHDR", "not a PNG"
print("%dx%d" % struct.unpack(">II", data[16:24]))' "$icon") || { fail "$icon is not a PNG"; continue; }
  [ "$dims" = "${size}x${size}" ] || fail "${size}px icon is $dims"
done

# The manual page of the program.
[ -f "$prefix/share/man/man6/$program.6.gz" ] || fail "no manual page for $program"
man_out=$(MANWIDTH=80 man --warnings -E UTF-8 -l "$prefix/share/man/man6/$program.6.gz" 2>&1 >/dev/null)
[ -z "$man_out" ] || fail "manual page warnings: $man_out"

# The executable stands alone.
executable=$prefix/bin/$program
run_path=$(readelf -d "$executable" | grep -E 'RPATH|RUNPATH' || true)
[ -z "$run_path" ] || fail "the installed executable carries a run path: $run_path"
missing=$(ldd "$executable" | grep 'not found' || true)
[ -z "$missing" ] || fail "libraries missing: $missing"
# Resources and the publisher key are compiled in; no path of this tree is.
strings -a "$executable" >"$work/strings.txt"
if grep -F -e "$source_dir/" -e "$build/" "$work/strings.txt" >"$work/paths.txt"; then
  fail "the installed executable names the source or build tree: $(head -n 3 "$work/paths.txt")"
fi
grep -q -- '-----BEGIN PUBLIC KEY-----' "$work/strings.txt" ||
  fail "the installed executable carries no publisher key"

echo "== $program /ShowDeskTop from the prefix"
mkdir -p "$work/home"
(cd "$work" && HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share \
  env -u XDG_RUNTIME_DIR python3 "$here/show-desktop-probe.py" "$executable" /ShowDeskTop) ||
  fail "the installed executable in show-desktop mode"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all installation checks passed"
