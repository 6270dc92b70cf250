# Cross-compiles for 64-bit Windows with Debian's mingw-w64 (the posix
# thread model, which std::thread and std::mutex need) and links the
# compiler's runtime statically, so a program needs no DLL beyond the
# system's own.
#
# KX_WINDOWS_DEPS names the folder tools/windows/build-deps.sh printed (a
# cache variable, or the environment variable of that name): its static
# libraries and headers are found before those of the mingw-w64 sysroot,
# and pkg-config sees only its .pc files, never the build machine's.
#
# Tests run under Wine through tools/windows/wine-run, in a private prefix
# inside the build folder.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KX_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KX_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KX_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${KX_MINGW_TRIPLE}-windres)

set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -static)
set(CMAKE_MODULE_LINKER_FLAGS_INIT -static)

if(NOT KX_WINDOWS_DEPS AND DEFINED ENV{KX_WINDOWS_DEPS})
  set(KX_WINDOWS_DEPS "$ENV{KX_WINDOWS_DEPS}")
endif()
# try_compile projects load this file again; they need the same folders.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KX_WINDOWS_DEPS)

set(CMAKE_FIND_ROOT_PATH /usr/${KX_MINGW_TRIPLE})
if(KX_WINDOWS_DEPS)
  list(PREPEND CMAKE_FIND_ROOT_PATH "${KX_WINDOWS_DEPS}")
  set(ENV{PKG_CONFIG_LIBDIR} "${KX_WINDOWS_DEPS}/lib/pkgconfig")
else()
  set(ENV{PKG_CONFIG_LIBDIR} "/usr/${KX_MINGW_TRIPLE}/lib/pkgconfig")
endif()
unset(ENV{PKG_CONFIG_PATH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

get_filename_component(_kx_source_root "${CMAKE_CURRENT_LIST_DIR}/../.." ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR
    "${_kx_source_root}/tools/windows/wine-run;--prefix=${CMAKE_BINARY_DIR}/wine-prefix")
