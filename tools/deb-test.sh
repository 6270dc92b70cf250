#!/usr/bin/env bash
# Builds the launcher's Debian package and tries it on a fresh Debian 12:
#   1. builds the launcher and the .deb (CPack) and runs lintian on it;
#   2. bootstraps a minimal Debian 12 into a folder from the Debian mirror
#      this machine's apt uses, with the same suites (security updates too);
#   3. installs the package there with `apt-get install ./<file>.deb`, which
#      must pull in every runtime dependency from the package's own Depends;
#   4. starts the installed launcher inside in show-desktop mode against an
#      Xvfb display and requires exit status 0 and the show-desktop request,
#      then starts it normally and requires its login window and the page
#      engine's processes to come up;
#   5. removes the package with `dpkg -r` and requires every file it
#      installed to be gone.
#
# Usage: tools/deb-test.sh [BUILD_DIR]
# BUILD_DIR is used as it is configured; without it the package is built in
# build/deb, configured here for a release with Debian's hardening flags.
# Needs root (debootstrap, chroot, mounts) and the Debian mirror. Exits 77
# (skipped) without root or without debootstrap.
#
# Everything runs in a private mount namespace, so the chroot's /proc never
# outlives this script, even if it is killed; the chroot's folder is removed
# on every exit, and one left by a killed run is removed by the next.
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$source_dir/build/deb}")
release=bookworm
package_name=quenmoor-launcher

if [ "$(id -u)" -ne 0 ]; then
  echo "deb-test: needs root (debootstrap and chroot); skipped"
  exit 77
fi
for tool in debootstrap cpack lintian unshare; do
  if ! command -v "$tool" >/dev/null; then
    echo "deb-test: $tool is not installed (tools/setup.sh installs it); skipped"
    exit 77
  fi
done

if [ -z "${KX_DEB_TEST_NAMESPACE:-}" ]; then
  exec unshare --mount --propagation private env KX_DEB_TEST_NAMESPACE=1 bash "$0" "$@"
fi

started=$SECONDS
step() { printf '\n== %s (%d s)\n' "$*" $((SECONDS - started)); }

mkdir -p "$build"
# One run at a time per build folder. A run killed before its clean-up
# leaves its folder behind (its mounts died with its namespace); under the
# lock nothing else uses these names.
exec 9>"$build/deb-test.lock"
flock 9
for stale in "$build"/deb-test.*; do
  [ -d "$stale" ] && rm -rf --one-file-system "$stale"
done
work=$(mktemp -d "$build/deb-test.XXXXXX")
root=$work/root
cache=$build/deb-test-cache

cleanup() {
  local status=$?
  set +e
  local job
  for job in $(jobs -p); do kill "$job" 2>/dev/null; wait "$job" 2>/dev/null; done
  if [ -d "$root" ]; then
    # Nothing started in the chroot should still run; whatever does keeps
    # its mounts busy.
    for proc in /proc/[0-9]*; do
      [ "$(readlink "$proc/root" 2>/dev/null)" = "$root" ] && kill -KILL "${proc#/proc/}" 2>/dev/null
    done
    awk -v r="$root" '$2 == r || index($2, r "/") == 1 { print $2 }' /proc/mounts | sort -r |
      while read -r mount; do umount "$mount" || umount -l "$mount"; done
  fi
  if awk -v r="$root" '$2 == r || index($2, r "/") == 1 { found = 1 } END { exit !found }' /proc/mounts; then
    echo "deb-test: $root is still mounted; left in place" >&2
  else
    rm -rf --one-file-system "$work"
  fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

fail() { echo "deb-test: FAILED: $*" >&2; exit 1; }
# Runs a long command in the background and waits for it: a signal then
# reaches the clean-up at once instead of after the command ends.
run() { "$@" & wait $!; }

# ---------------------------------------------------------------------------
step "Building the launcher and the package"
if [ ! -f "$build/CMakeCache.txt" ]; then
  export DEB_BUILD_MAINT_OPTIONS=hardening=+all
  cmake -S "$source_dir" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DKX_BUILD_TESTS=OFF -DKX_BUILD_BENCH=OFF \
    -DCMAKE_C_FLAGS="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
    -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
    -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
fi
run cmake --build "$build" --target launcher -j 4 >/dev/null
(cd "$work" && run cpack --config "$build/CPackConfig.cmake" -B "$work/package" >/dev/null)
deb=$(find "$work/package" -maxdepth 1 -name "${package_name}_*.deb" | head -n 1)
[ -n "$deb" ] || fail "cpack made no .deb"
echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes," \
  "installed size $(dpkg-deb -f "$deb" Installed-Size) KiB"
echo "Depends: $(dpkg-deb -f "$deb" Depends)"
echo "Recommends: $(dpkg-deb -f "$deb" Recommends)"
echo "Suggests: $(dpkg-deb -f "$deb" Suggests)"
depends=$(dpkg-deb -f "$deb" Depends)
if grep -q -- '-dev\b' <<<"$depends"; then fail "the package depends on a development package"; fi

step "lintian"
# Errors fail the run; warnings and notes are shown. Lintian ends with a
# non-zero status both for errors and for failing to check at all.
lintian_status=0
lintian_out=$(timeout 300 lintian --info --display-info "$deb" 2>&1) || lintian_status=$?
echo "${lintian_out:-no tags}"
if grep -q '^E:' <<<"$lintian_out"; then fail "lintian reports errors"; fi
[ "$lintian_status" -eq 0 ] || fail "lintian did not run (status $lintian_status)"

# ---------------------------------------------------------------------------
# The Debian sources this machine's apt reads, one "URI SUITE COMPONENTS"
# line each, from both the one-line and the deb822 formats. Only entries of
# the release under test are kept (the release, its updates, its security).
host_sources() {
  local file
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$file" ] || continue
    awk '$1 == "deb" {
           i = 2
           if ($i ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }
           line = $i " " $(i + 1)
           for (j = i + 2; j <= NF && $j !~ /^#/; j++) line = line " " $j
           print line
         }' "$file"
  done
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    awk 'function flush(   u, s, nu, ns, us, ss) {
           if (types ~ /(^| )deb( |$)/ && enabled != "no") {
             nu = split(uris, us, " "); ns = split(suites, ss, " ")
             for (u = 1; u <= nu; u++) for (s = 1; s <= ns; s++) print us[u], ss[s], components
           }
           types = uris = suites = components = enabled = ""
         }
         /^[[:space:]]*#/ { next }
         /^[[:space:]]*$/ { flush(); next }
         { key = tolower($1); sub(/^[^:]*:[[:space:]]*/, ""); value = $0 }
         key == "types:" { types = value }
         key == "uris:" { uris = value }
         key == "suites:" { suites = value }
         key == "components:" { components = value }
         key == "enabled:" { enabled = tolower(value) }
         END { flush() }' "$file"
  done
}
sources=$(host_sources | awk -v r="$release" '$2 == r || index($2, r "-") == 1' | sort -u)
mirror=$(awk -v r="$release" '$2 == r { print $1; exit }' <<<"$sources")
[ -n "$mirror" ] || fail "this machine's apt has no source for Debian $release"

step "Bootstrapping Debian $release from $mirror"
mkdir -p "$cache/debootstrap" "$cache/apt"
run timeout 300 debootstrap --variant=minbase --cache-dir="$cache/debootstrap" \
  "$release" "$root" "$mirror" >"$work/debootstrap.log" 2>&1 ||
  { tail -n 20 "$work/debootstrap.log"; fail "debootstrap"; }
awk '{ printf "deb %s", $1; for (i = 2; i <= NF; i++) printf " %s", $i; print "" }' \
  <<<"$sources" >"$root/etc/apt/sources.list"
echo "sources:"; sed 's/^/  /' "$root/etc/apt/sources.list"
# No service of a package may start inside the chroot.
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod 755 "$root/usr/sbin/policy-rc.d"
# What a booted system has and the page engine's sandbox binds in; the
# sandbox also needs the root to be a mount point of its own.
mount --bind "$root" "$root"
mount -t proc proc "$root/proc"
mount -t sysfs sysfs "$root/sys"
mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm"

# A command in the chroot, with a clean environment of its own.
in_root=(chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root
  LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive)

step "Installing the package with apt-get"
cp "$deb" "$root/tmp/"
find "$cache/apt" -name '*.deb' -exec cp -t "$root/var/cache/apt/archives/" {} +
run timeout 120 "${in_root[@]}" apt-get update -q >"$work/apt.log" 2>&1 ||
  { tail -n 20 "$work/apt.log"; fail "apt-get update"; }
installed_at=$SECONDS
run timeout 360 "${in_root[@]}" sh -c "cd /tmp && apt-get install -y -q --no-install-recommends ./$(basename "$deb")" \
  >>"$work/apt.log" 2>&1 || { tail -n 30 "$work/apt.log"; fail "apt-get install ./$(basename "$deb")"; }
echo "apt-get installed $(grep -c '^Setting up' "$work/apt.log") packages in $((SECONDS - installed_at)) s"
find "$root/var/cache/apt/archives" -maxdepth 1 -name '*.deb' -exec cp -n -t "$cache/apt/" {} +

files=$("${in_root[@]}" dpkg-query -L "$package_name")
executable=$(grep -m 1 '^/usr/bin/' <<<"$files") || fail "the package installs no program in /usr/bin"
found=$("${in_root[@]}" sh -c 'command -v "$0"' "$(basename "$executable")") || true
[ "$found" = "$executable" ] || fail "$(basename "$executable") on the PATH is '$found', not $executable"
echo "installed executable: $executable"
missing=$("${in_root[@]}" ldd "$executable" | grep 'not found' || true)
[ -z "$missing" ] || fail "libraries missing for $executable: $missing"

step "Starting the installed launcher in show-desktop mode"
# The chroot shares this machine's network namespace, so the launcher inside
# reaches the Xvfb outside through its abstract socket; the inner shell
# hands it the display that with-xvfb chose and nothing else from outside.
run timeout 120 "$source_dir/tests/support/with-xvfb" python3 "$source_dir/tests/packaging/show-desktop-probe.py" \
  chroot "$root" /bin/sh -c \
  'exec /usr/bin/env -i DISPLAY="$DISPLAY" PATH=/usr/bin:/bin HOME=/root LANG=C.UTF-8 "$0" /ShowDeskTop' \
  "$executable" || fail "the installed launcher did not run in show-desktop mode"

step "Starting the installed launcher normally"
# With no portal running the login window shows its network-error panel; the
# window must appear and the web engine's processes start and stay up, which
# needs every runtime library and helper of the page engine in place.
normal_start() {  # ROOT EXECUTABLE LOG
  local root=$1 pid i comm
  # The page engine's sandboxed processes have no network of their own and
  # reach the display through its socket file: bind just that file in.
  local socket=/tmp/.X11-unix/X${DISPLAY#:}
  mkdir -p "$root/tmp/.X11-unix"
  touch "$root$socket"
  mount --bind "$socket" "$root$socket" || return 1
  chroot "$root" /bin/sh -c \
    'exec /usr/bin/env -i DISPLAY="$DISPLAY" PATH=/usr/bin:/bin HOME=/root LANG=C.UTF-8 "$0"' \
    "$2" >"$3" 2>&1 &
  pid=$!
  for i in $(seq 1 30); do
    sleep 1
    kill -0 "$pid" 2>/dev/null || { echo "the launcher ended early"; return 1; }
    xdotool search --onlyvisible --name '^Quenmoor$' >/dev/null 2>&1 || continue
    sleep 3
    local web=0
    for proc in /proc/[0-9]*; do
      [ "$(readlink "$proc/root" 2>/dev/null)" = "$root" ] || continue
      comm=$(cat "$proc/comm" 2>/dev/null) || continue
      case $comm in WebKitWebProces*) web=1 ;; esac
    done
    if ! kill -0 "$pid" 2>/dev/null; then echo "the launcher ended after showing its window"; return 1; fi
    kill "$pid"; wait "$pid" 2>/dev/null
    [ "$web" -eq 1 ] || { echo "no web process started"; return 1; }
    echo "the login window appeared after $i s and the web process runs"
    return 0
  done
  kill "$pid"; wait "$pid" 2>/dev/null
  echo "no login window within 30 s"
  return 1
}
export -f normal_start
run timeout 120 "$source_dir/tests/support/with-xvfb" bash -c 'normal_start "$@"' _ \
  "$root" "$executable" "$work/normal.log" || { tail -n 20 "$work/normal.log"; fail "normal start"; }
# Give the web engine's helpers a moment to follow their launcher out.
for i in $(seq 1 10); do
  busy=0
  for proc in /proc/[0-9]*; do [ "$(readlink "$proc/root" 2>/dev/null)" = "$root" ] && busy=1; done
  [ "$busy" -eq 0 ] && break
  sleep 0.5
done

step "Removing the package with dpkg -r"
"${in_root[@]}" dpkg -r "$package_name" >"$work/remove.log" 2>&1 || { cat "$work/remove.log"; fail "dpkg -r"; }
status=$("${in_root[@]}" dpkg-query -W -f='${db:Status-Status}' "$package_name" 2>/dev/null || true)
[ -z "$status" ] || [ "$status" = "not-installed" ] || fail "package status after removal: $status"
left=()
checked=0
while IFS= read -r path; do
  [ -n "$path" ] || continue
  checked=$((checked + 1))
  # Folders shared with other packages (/usr/bin, the icon theme) stay;
  # everything else the package brought must be gone.
  if [ -d "$root$path" ] && [ ! -L "$root$path" ]; then
    if ! "${in_root[@]}" dpkg-query -S "$path" >/dev/null 2>&1 && [ -z "$(ls -A "$root$path")" ]; then
      left+=("$path (empty folder)")
    fi
    continue
  fi
  if [ -e "$root$path" ] || [ -L "$root$path" ]; then left+=("$path"); fi
done <<<"$files"
if [ ${#left[@]} -gt 0 ]; then
  printf '  left behind: %s\n' "${left[@]}"
  fail "dpkg -r left ${#left[@]} of the package's paths"
fi
echo "all $checked paths the package installed are gone"

step "Passed in $((SECONDS - started)) s"
