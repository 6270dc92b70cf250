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
find_package(PNG REQUIRED)
add_library(PkgConfig::PNG INTERFACE IMPORTED)
target_link_libraries(PkgConfig::PNG INTERFACE PNG::PNG)
# cpp-httplib's single header, for the tests' loopback servers.
find_path(KX_HTTPLIB_INCLUDE httplib.h REQUIRED)
add_library(PkgConfig::HTTPLIB INTERFACE IMPORTED)
target_include_directories(PkgConfig::HTTPLIB INTERFACE ${KX_HTTPLIB_INCLUDE})
target_link_libraries(PkgConfig::HTTPLIB INTERFACE ws2_32)

add_subdirectory(platform)
add_subdirectory(app)
add_subdirectory(net)
add_subdirectory(stats)
add_subdirectory(upgrade)
# The installer signing library, which the upgrade tests sign with; the
# publisher's tool runs on the build machine (packaging/windows/Setup.cmake).
add_library(kx_installer_signing STATIC ${CMAKE_SOURCE_DIR}/tools/sign-installer/installer_signing.cpp)
target_link_libraries(kx_installer_signing PUBLIC PkgConfig::OPENSSL)
target_include_directories(kx_installer_signing PUBLIC ${CMAKE_SOURCE_DIR})

# The application manifest (res/windows/launcher.manifest) as a resource
# object. A program links it as an object library, so the linker keeps it
# although no code refers to it.
enable_language(RC)
add_library(kx_windows_manifest OBJECT ${CMAKE_SOURCE_DIR}/res/windows/manifest.rc)

# The windows and the module above them, and the launcher itself.
add_subdirectory(res)
add_subdirectory(skin)
add_subdirectory(web)
add_subdirectory(forms)

# The top layer: the application module and the launcher, a program of the
# graphical subsystem (no console window opens with it).
file(GLOB KX_LAUNCHER_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/app/module/*.cpp)
list(FILTER KX_LAUNCHER_SOURCES EXCLUDE REGEX "/app/module/main\\.cpp$")
add_library(kx_launcher STATIC ${KX_LAUNCHER_SOURCES})
target_link_libraries(kx_launcher PUBLIC kx_forms kx_app_core kx_skin kx_web kx_net kx_stats
  kx_upgrade kx_res kx_platform_api Threads::Threads)
target_include_directories(kx_launcher PUBLIC ${CMAKE_SOURCE_DIR})
add_executable(launcher WIN32 app/module/main.cpp)
target_link_libraries(launcher PRIVATE kx_launcher kx_platform_win32_desktop kx_windows_manifest)

if(KX_BUILD_TESTS)
  enable_testing()
  # GoogleTest is built from the source Debian ships, with this compiler;
  # googletest's own targets carry the names find_package(GTest) gives.
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  add_subdirectory(tests)
endif()

# The setup program that installs the launcher, signed for its version.
if(TARGET launcher)
  include(${CMAKE_SOURCE_DIR}/packaging/windows/Setup.cmake)
endif()
