# The Windows build, cross-compiled with cmake/toolchains/mingw-w64-x86_64.cmake
# against the libraries tools/windows/build-deps.sh made: the platform
# services (platform/win32) and the libraries above them that need no window
# system, with their tests, which ctest runs under Wine.

find_package(CURL CONFIG REQUIRED)
set(OPENSSL_USE_STATIC_LIBS ON)
find_package(OpenSSL REQUIRED COMPONENTS Crypto)

# The libraries' CMake files name them by the same targets the Linux build
# gets from pkg-config, so the subsystems' CMakeLists.txt serve both.
add_library(PkgConfig::CURL INTERFACE IMPORTED)
target_link_libraries(PkgConfig::CURL INTERFACE CURL::libcurl)
add_library(PkgConfig::OPENSSL INTERFACE IMPORTED)
target_link_libraries(PkgConfig::OPENSSL INTERFACE OpenSSL::Crypto ws2_32 crypt32)

add_subdirectory(platform)
add_subdirectory(app)
add_subdirectory(net)
add_subdirectory(stats)
add_subdirectory(upgrade)

# The application manifest (res/windows/launcher.manifest) as a resource
# object. A program links it as an object library, so the linker keeps it
# although no code refers to it.
enable_language(RC)
add_library(kx_windows_manifest OBJECT ${CMAKE_SOURCE_DIR}/res/windows/manifest.rc)

if(KX_BUILD_TESTS)
  enable_testing()
  # GoogleTest is built from the source Debian ships, with this compiler;
  # googletest's own targets carry the names find_package(GTest) gives.
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  add_subdirectory(tests)
endif()
