#!/usr/bin/env bash
# Cross-builds the static libraries the Windows build links, from Debian's
# source packages: zlib (for libpng), libpng, OpenSSL's libcrypto, and
# libcurl with Schannel; and cpp-httplib's single header, which the tests'
# loopback servers are built on. Prints the folder they are installed in (lib/,
# include/, lib/pkgconfig/, lib/cmake/), the value the toolchain takes as
# KX_WINDOWS_DEPS; everything else goes to standard error.
#
# The result is cached outside the work tree, under $KX_WINDOWS_CACHE
# (default: quenmoor-launcher/windows-deps in $XDG_CACHE_HOME, else in
# /var/cache for root and ~/.cache for anyone else), keyed by the
# source package versions, the compiler and this script's own text, so a
# new Debian version or a change here rebuilds and anything else is reused.
# KX_JOBS sets the parallel jobs (default: the cores, at most 4).
#
# Source packages come through apt with a private configuration kept in
# the cache: one deb-src entry for each Debian suite the machine already
# installs from, with its own lists, so the machine's apt state is never
# touched. Each suite is asked separately, since a mirror may list a source
# package in its index yet not serve its files: the newest version that
# really downloads is the one built.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
toolchain=$root/cmake/toolchains/mingw-w64-x86_64.cmake
if [ -n "${KX_WINDOWS_CACHE:-}" ]; then
  cache=$KX_WINDOWS_CACHE
elif [ -n "${XDG_CACHE_HOME:-}" ]; then
  cache=$XDG_CACHE_HOME/quenmoor-launcher/windows-deps
elif [ "$(id -u)" -eq 0 ]; then
  cache=/var/cache/quenmoor-launcher/windows-deps
else
  cache=$HOME/.cache/quenmoor-launcher/windows-deps
fi
cores=$(nproc)
jobs=${KX_JOBS:-$((cores < 4 ? cores : 4))}
triple=x86_64-w64-mingw32
packages=(zlib libpng1.6 openssl curl cpp-httplib)
started=$SECONDS

say() { echo "build-deps: $*" >&2; }
die() { say "$*"; exit 1; }

for tool in $triple-gcc-posix $triple-g++-posix $triple-ar cmake ninja make perl apt-get dpkg-source flock; do
  command -v "$tool" >/dev/null || die "$tool is missing (run tools/setup.sh)"
done

mkdir -p "$cache"
exec 9>"$cache/lock"
flock 9

# --- Source packages -------------------------------------------------------

apt_dir=$cache/apt
# The suites of the machine's deb entries, with their components; a suite
# whose Release file names another origin than Debian is left out, and one
# whose Release was never fetched is tried.
repos=()
while read -r uri suite components; do
  repos+=("$uri $suite $components")
done < <(apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT) $(ORIGIN)' \
  'Target-Of: deb' | sort -u |
  awk '$4 == "Debian" || $4 == "$(ORIGIN)" || $4 == "" { c[$1 " " $2] = c[$1 " " $2] " " $3 }
       END { for (k in c) print k c[k] }' | sort)
[ ${#repos[@]} -gt 0 ] || die "apt lists no Debian suite to take sources from"

apt_options() {  # apt_options N: the private configuration of suite N
  local d=$apt_dir/$1
  printf '%s\n' -o "Dir::Etc::SourceList=$d/sources.list" -o "Dir::Etc::SourceParts=$d/none" \
    -o "Dir::State::Lists=$d/lists" -o "Dir::Cache=$d/cache" \
    -o "Dir::Etc::Preferences=$d/none/preferences" -o "Dir::Etc::PreferencesParts=$d/none" \
    -o "APT::Sandbox::User=$(id -un)"
}

for i in "${!repos[@]}"; do
  d=$apt_dir/$i
  mkdir -p "$d/lists/partial" "$d/cache" "$d/none"
  echo "deb-src ${repos[$i]}" >"$d/sources.list.new"
  if ! cmp -s "$d/sources.list.new" "$d/sources.list"; then
    rm -rf "$d/lists" && mkdir -p "$d/lists/partial"
  fi
  mv "$d/sources.list.new" "$d/sources.list"
  mapfile -t opts < <(apt_options "$i")
  if ! apt-get "${opts[@]}" -qq update >"$d/update.log" 2>&1; then
    if ls "$d/lists"/*Sources* >/dev/null 2>&1; then
      say "cannot refresh the source index of ${repos[$i]}; using the one read before"
    else
      say "${repos[$i]} gives no source index; left out"
    fi
  fi
done

newer() { dpkg --compare-versions "$1" gt "$2"; }

# fetch PACKAGE: sets version[PACKAGE] to the newest version whose source is
# in the cache or downloads now, and leaves its files in sources/PACKAGE_VERSION/.
declare -A version
fetch() {
  local pkg=$1 candidates=() i v j
  for i in "${!repos[@]}"; do
    mapfile -t opts < <(apt_options "$i")
    while read -r v; do candidates+=("$v $i"); done < <(apt-cache "${opts[@]}" showsrc --only-source "$pkg" 2>/dev/null |
      awk '/^Version:/ { print $2 }')
  done
  # Newest first; a handful of entries, so a simple insertion sort.
  local sorted=()
  for v in "${candidates[@]}"; do
    for j in "${!sorted[@]}"; do
      if newer "${v% *}" "${sorted[$j]% *}"; then
        sorted=("${sorted[@]:0:$j}" "$v" "${sorted[@]:$j}")
        continue 2
      fi
    done
    sorted+=("$v")
  done
  for v in "${sorted[@]}"; do
    local ver=${v% *} repo=${v##* }
    local dir=$cache/sources/${pkg}_${ver#*:}
    if [ -d "$dir" ]; then version[$pkg]=$ver; return 0; fi
    local tmp=$cache/sources/.download
    rm -rf "$tmp" && mkdir -p "$tmp"
    mapfile -t opts < <(apt_options "$repo")
    if (cd "$tmp" && apt-get "${opts[@]}" -qq source --only-source --download-only "$pkg=$ver") >"$tmp.log" 2>&1; then
      mv "$tmp" "$dir"
      version[$pkg]=$ver
      return 0
    fi
    say "$pkg $ver is listed by ${repos[$repo]} but not served; trying an older version"
  done
  die "no source of $pkg could be had"
}

for pkg in "${packages[@]}"; do fetch "$pkg"; done

# --- The cache key ---------------------------------------------------------

compiler=$(dpkg-query -W -f='${Package} ${Version} ' gcc-mingw-w64-x86-64-posix mingw-w64-x86-64-dev 2>/dev/null ||
  $triple-gcc-posix --version | head -1)
info=$(
  for pkg in "${packages[@]}"; do echo "source $pkg ${version[$pkg]}"; done
  echo "compiler $compiler"
  echo "cmake $(cmake --version | head -1)"
  echo "script $(sha256sum <"${BASH_SOURCE[0]}" | cut -c1-64)"
  echo "toolchain $(sha256sum <"$toolchain" | cut -c1-64)"
)
key=$(sha256sum <<<"$info" | cut -c1-16)
prefix=$cache/$key

if [ -f "$prefix/.complete" ]; then
  say "cached in $prefix ($((SECONDS - started)) s)"
  echo "$prefix"
  exit 0
fi

# --- The build -------------------------------------------------------------

say "building into $prefix with $jobs jobs:"
sed 's/^/  /' <<<"$info" >&2
rm -rf "$prefix" "$cache"/build-*
work=$cache/build-$key
mkdir -p "$prefix/lib/pkgconfig" "$prefix/include" "$work"
logs=$work/logs
mkdir -p "$logs"

# step NAME COMMAND...: runs one step in a subshell that stops at the first
# failing command, its output in a log that is shown when it fails.
step() {
  local name=$1 t=$SECONDS rc; shift
  set +e
  (set -e; "$@") >"$logs/$name.log" 2>&1
  rc=$?
  set -e
  if [ $rc -ne 0 ]; then
    tail -n 60 "$logs/$name.log" >&2
    die "$name failed; its log is $logs/$name.log"
  fi
  say "  $name: $((SECONDS - t)) s"
}

unpack() {  # unpack PACKAGE: extracts the source with Debian's patches applied
  local pkg=$1 dir=$cache/sources/${1}_${version[$1]#*:}
  dpkg-source -x "$dir"/*.dsc "$work/$pkg"
}

upstream() {  # upstream PACKAGE: the version without epoch, Debian revision or repack mark
  local v=${version[$1]#*:}
  v=${v%-*}
  echo "${v%.dfsg}"
}

cmake_build() {  # cmake_build SOURCE BUILD [options...]
  local src=$1 bld=$2; shift 2
  cmake -S "$src" -B "$bld" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DKX_WINDOWS_DEPS="$prefix" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" "$@"
}

build_zlib() {
  # zlib's own build always adds its DLL and examples: build the static
  # library alone and install it under the name every finder looks for.
  cmake_build "$work/zlib" "$work/zlib-build"
  cmake --build "$work/zlib-build" -j "$jobs" --target zlibstatic
  cp "$work/zlib-build/libzlibstatic.a" "$prefix/lib/libz.a"
  cp "$work/zlib/zlib.h" "$work/zlib-build/zconf.h" "$prefix/include/"
  cat >"$prefix/lib/pkgconfig/zlib.pc" <<EOF
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: zlib
Description: zlib compression library
Version: $(upstream zlib)
Libs: -L\${libdir} -lz
Cflags: -I\${includedir}
EOF
}

build_libpng() {
  cmake_build "$work/libpng1.6" "$work/libpng-build" -DPNG_SHARED=OFF -DPNG_STATIC=ON \
    -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF -DSKIP_INSTALL_PROGRAMS=ON -DSKIP_INSTALL_FILES=OFF \
    -DZLIB_ROOT="$prefix"
  cmake --build "$work/libpng-build" -j "$jobs"
  cmake --install "$work/libpng-build"
  rm -rf "$prefix/share" "$prefix/bin"
}

build_libcrypto() {
  # Static libcrypto alone: no libssl, no command-line tool, no loadable
  # modules, no tests; its pkg-config file is written here, since OpenSSL's
  # own target for it builds libssl too.
  #
  # The folders it looks in for its configuration, engines and modules
  # would otherwise be this machine's paths, which Windows resolves on the
  # current drive (C:\var\cache\...), where any user may create them. They
  # are set to OpenSSL's own Windows defaults, which only administrators
  # write, and no configuration file is read unless a program asks for one.
  cd "$work/openssl"
  ./Configure mingw64 no-shared no-module no-tests no-autoload-config \
    --cross-compile-prefix=$triple- CC=gcc-posix --prefix="$prefix" --libdir=lib
  local dirs=("OPENSSLDIR=C:/Program Files/Common Files/SSL"
    "ENGINESDIR=C:/Program Files/OpenSSL/lib/engines-3"
    "MODULESDIR=C:/Program Files/OpenSSL/lib/ossl-modules")
  make -j "$jobs" "${dirs[@]}" build_generated
  make -j "$jobs" "${dirs[@]}" libcrypto.a
  cp libcrypto.a "$prefix/lib/"
  mkdir -p "$prefix/include/openssl"
  cp include/openssl/*.h "$prefix/include/openssl/"
  local libs
  libs=$(make -s --no-print-directory -f Makefile -f - kx-print-libs <<<$'kx-print-libs:\n\t@echo $(LIB_EX_LIBS)')
  cat >"$prefix/lib/pkgconfig/libcrypto.pc" <<EOF
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: OpenSSL-libcrypto
Description: OpenSSL cryptography library
Version: $(upstream openssl)
Libs: -L\${libdir} -lcrypto
Libs.private: $libs
Cflags: -I\${includedir}
EOF
}

build_curl() {
  # HTTP and HTTPS only, TLS by Schannel; no optional library (compression,
  # IDN, PSL, SSH, HTTP/2), and paths taken as UTF-8. No built-in CA bundle
  # or folder: curl would take this machine's, a path that Windows resolves
  # on the current drive, where any user may plant one; with none, Schannel
  # verifies against the system's certificate store.
  cmake_build "$work/curl" "$work/curl-build" -DBUILD_SHARED_LIBS=OFF -DBUILD_CURL_EXE=OFF \
    -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none \
    -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF -DHTTP_ONLY=ON -DENABLE_UNICODE=ON \
    -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF \
    -DCURL_ZSTD=OFF -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=OFF -DCURL_USE_LIBPSL=OFF \
    -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF -DUSE_NGHTTP2=OFF -DCURL_DISABLE_LDAP=ON
  cmake --build "$work/curl-build" -j "$jobs"
  cmake --install "$work/curl-build"
  rm -rf "$prefix/share" "$prefix/bin"
}

build_httplib() {
  # The upstream header, which holds the whole library; Debian's package
  # splits it into a header and a shared library built for this machine.
  grep -q '^#define CPPHTTPLIB_HTTPLIB_H' "$work/cpp-httplib/httplib.h"
  cp "$work/cpp-httplib/httplib.h" "$prefix/include/"
}

for pkg in "${packages[@]}"; do step "unpack-$pkg" unpack "$pkg"; done
step zlib build_zlib
step libpng build_libpng
step libcrypto build_libcrypto
step libcurl build_curl
step httplib build_httplib

echo "$info" >"$prefix/BUILDINFO"
touch "$prefix/.complete"
rm -rf "$work"

# Keep the two newest other builds (another branch may still want one), and
# only the sources of this one.
ls -1dt "$cache"/*/.complete 2>/dev/null | tail -n +4 | while read -r old; do
  rm -rf "$(dirname "$old")"
done
for dir in "$cache"/sources/*_*; do
  [ -d "$dir" ] || continue
  keep=0
  for pkg in "${packages[@]}"; do
    [ "$dir" = "$cache/sources/${pkg}_${version[$pkg]#*:}" ] && keep=1
  done
  [ $keep -eq 1 ] || rm -rf "$dir"
done

say "built in $((SECONDS - started)) s"
echo "$prefix"
