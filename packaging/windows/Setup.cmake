# The Windows setup program: makensis packs launcher.exe with
# packaging/windows/setup.nsi, and sign-installer, built for the build
# machine, signs the result for the client version, the layout the
# launcher's upgrade accepts. Target `setup`; the signed program is
# setup/Quenmoor-<version>.exe in the build folder (the unsigned one beside
# it, -unsigned.exe).

# The private key the setup program is signed with: the demo key unless a
# publisher builds with its own (which never belongs in the source tree).
set(KX_SIGNING_KEY ${CMAKE_SOURCE_DIR}/tools/demo-portal/demo-keys/demo-publisher-private.pem
  CACHE FILEPATH "Ed25519 private key (PEM) the setup program is signed with")

find_program(KX_MAKENSIS makensis)
if(NOT KX_MAKENSIS)
  message(STATUS "Setup program: makensis not found (Debian package nsis), target setup left out")
  return()
endif()

# sign-installer runs on the build machine, so it is compiled with the
# build machine's compiler against its libcrypto.
find_program(KX_HOST_CXX NAMES c++ g++ clang++ REQUIRED)
set(kx_sign_dir ${CMAKE_SOURCE_DIR}/tools/sign-installer)
set(kx_sign_sources ${kx_sign_dir}/sign_installer.cpp ${kx_sign_dir}/installer_signing.cpp)
set(kx_sign_tool ${CMAKE_BINARY_DIR}/host/sign-installer)
add_custom_command(
  OUTPUT ${kx_sign_tool}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/host
  COMMAND ${KX_HOST_CXX} -std=c++20 -O2 -I${CMAKE_SOURCE_DIR} -o ${kx_sign_tool} ${kx_sign_sources}
    -lcrypto
  DEPENDS ${kx_sign_sources} ${kx_sign_dir}/installer_signing.h
    ${CMAKE_SOURCE_DIR}/upgrade/installer_format.h ${CMAKE_SOURCE_DIR}/upgrade/openssl_handles.h
  COMMENT "Building sign-installer for the build machine"
  VERBATIM)

# The version in four dotted numbers for the program's version resource:
# a four-digit client version digit by digit (3001 is 3.0.0.1), any other
# as its first number.
if(KX_CLIENT_VERSION MATCHES "^([0-9])([0-9])([0-9])([0-9])$")
  set(kx_display_version
    "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}.${CMAKE_MATCH_3}.${CMAKE_MATCH_4}")
elseif(KX_CLIENT_VERSION LESS 65536)
  set(kx_display_version "${KX_CLIENT_VERSION}.0.0.0")
else()
  set(kx_display_version "0.0.0.0")
endif()

set(kx_setup_dir ${CMAKE_BINARY_DIR}/setup)
# Players get the launcher without its debugging information.
set(kx_setup_launcher ${kx_setup_dir}/launcher.exe)
add_custom_command(
  OUTPUT ${kx_setup_launcher}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${kx_setup_dir}
  COMMAND ${CMAKE_STRIP} --strip-debug -o ${kx_setup_launcher} $<TARGET_FILE:launcher>
  DEPENDS launcher
  COMMENT "Stripping the launcher for the setup program"
  VERBATIM)
set(kx_setup_unsigned ${kx_setup_dir}/Quenmoor-${KX_CLIENT_VERSION}-unsigned.exe)
set(kx_setup_signed ${kx_setup_dir}/Quenmoor-${KX_CLIENT_VERSION}.exe)
set(kx_setup_script ${CMAKE_CURRENT_LIST_DIR}/setup.nsi)
add_custom_command(
  OUTPUT ${kx_setup_unsigned}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${kx_setup_dir}
  COMMAND ${KX_MAKENSIS} -V2 -WX -INPUTCHARSET UTF8
    -DLAUNCHER_EXE=${kx_setup_launcher}
    -DLICENSE_FILE=${CMAKE_SOURCE_DIR}/packaging/copyright
    -DCLIENT_VERSION=${KX_CLIENT_VERSION}
    -DDISPLAY_VERSION=${kx_display_version}
    -DOUTFILE=${kx_setup_unsigned}
    ${kx_setup_script}
  DEPENDS ${kx_setup_launcher} ${kx_setup_script} ${CMAKE_SOURCE_DIR}/packaging/copyright
  COMMENT "Packing the setup program"
  VERBATIM)
add_custom_command(
  OUTPUT ${kx_setup_signed}
  COMMAND ${kx_sign_tool} --key ${KX_SIGNING_KEY} --version ${KX_CLIENT_VERSION}
    --in ${kx_setup_unsigned} --out ${kx_setup_signed}
  DEPENDS ${kx_sign_tool} ${kx_setup_unsigned} ${KX_SIGNING_KEY}
  COMMENT "Signing the setup program for version ${KX_CLIENT_VERSION}"
  VERBATIM)
add_custom_target(setup ALL DEPENDS ${kx_setup_signed})
