#!/usr/bin/env bash
# Checks with the mingw-w64 compiler what a Windows build of the launcher
# relies on.
#
#   names: the platform interface headers compile beside <windows.h>, as a
#   Windows backend source includes them: every header alone and all of them
#   together, after the fence, with and without UNICODE. Each constant the
#   fence takes away must have the value <windows.h> gives it, as a backend
#   passes them through unchanged, and no name the headers use may still be
#   a macro after the fence (an object-like macro such as MessageBox for
#   MessageBoxW would rename a method without any error, and a backend's
#   override would then miss it). Without the fence the same headers must
#   fail to compile, which shows the check really sees the macros.
#
#   utf16: the UTF-8 codec with a 16-bit wchar_t, whose cases are checked
#   while utf8_wchar16.cpp compiles.
#
# Usage: mingw-check.sh names|utf16 SOURCE_ROOT
set -euo pipefail

mode=${1:?usage: mingw-check.sh names|utf16 SOURCE_ROOT}
root=${2:?usage: mingw-check.sh names|utf16 SOURCE_ROOT}
fence=platform/windows/names_fence.h

cxx=""
for candidate in x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-g++; do
  if command -v "$candidate" >/dev/null; then
    cxx=$candidate
    break
  fi
done
if [ -z "$cxx" ]; then
  echo "no mingw-w64 C++ compiler: install g++-mingw-w64-x86-64-posix (tools/setup.sh)" >&2
  exit 1
fi

compile() {  # compile FILE [flags...]
  local file=$1
  shift
  "$cxx" -std=c++20 -fsyntax-only -Wall -Wextra -Werror -I "$root" "$@" "$file"
}

if [ "$mode" = utf16 ]; then
  compile "$root/tests/platform/windows/utf8_wchar16.cpp"
  echo "the UTF-8 codec holds with a 16-bit wchar_t ($cxx)"
  exit 0
fi
if [ "$mode" != names ]; then
  echo "unknown check: $mode" >&2
  exit 2
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

headers=()
for path in "$root"/platform/*.h; do
  headers+=("platform/$(basename "$path")")
done
# The identifiers of the headers, without their comments.
identifiers=$(for header in "${headers[@]}"; do
  "$cxx" -fpreprocessed -E -x c++ "$root/$header"
done | grep -v '^#' | grep -oE '\b[A-Za-z_][A-Za-z0-9_]*\b' | sort -u)
constants=$(sed -n 's/^#undef \([A-Z][A-Z0-9_]*\)$/\1/p' "$root/$fence")

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Each header on its own.
for header in "${headers[@]}"; do
  printf '#include <windows.h>\n#include "%s"\n#include "%s"\n' "$fence" "$header" >"$work/one.cpp"
  compile "$work/one.cpp" -DUNICODE -D_UNICODE || fail "$header beside <windows.h>"
done

# All headers together, and the values of the constants.
{
  echo '#include <windows.h>'
  echo '#include <type_traits>'
  for name in $constants; do echo "constexpr auto kWindows_$name = $name;"; done
  echo "#include \"$fence\""
  for header in "${headers[@]}"; do echo "#include \"$header\""; done
  for name in $identifiers; do
    printf '#ifdef %s\n#error "%s is a <windows.h> macro after the fence"\n#endif\n' "$name" "$name"
  done
  for name in $constants; do
    echo "static_assert(platform::$name == static_cast<std::remove_cv_t<decltype(platform::$name)>>(kWindows_$name)," \
      "\"$name differs from <windows.h>\");"
  done
} >"$work/all.cpp"
compile "$work/all.cpp" -DUNICODE -D_UNICODE || fail "all headers with UNICODE"
compile "$work/all.cpp" || fail "all headers without UNICODE"

# The control: no fence, no compile.
printf '#include <windows.h>\n' >"$work/unfenced.cpp"
for header in "${headers[@]}"; do echo "#include \"$header\"" >>"$work/unfenced.cpp"; done
if compile "$work/unfenced.cpp" -DUNICODE -D_UNICODE 2>/dev/null; then
  fail "the headers compiled beside <windows.h> without the fence"
fi

echo "${#headers[@]} headers checked with $cxx: $(echo "$identifiers" | wc -w) names," \
  "$(echo "$constants" | wc -w) constant values"
exit $((failures > 0))
