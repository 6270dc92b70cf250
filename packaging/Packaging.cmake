# Desktop integration and the Debian package.
#
# `cmake --install` lays the launcher out the way a Linux system expects it:
# the executable under bin/, its desktop entry, icons, AppStream metadata,
# manual page and documents under share/. The executable carries everything
# it needs at run time (resources and publisher key are compiled in), so the
# data installed here is for the desktop and the package manager only.
# `cpack -G DEB` in the build folder turns the same layout into a .deb.

include(GNUInstallDirs)

# One id names the desktop entry, the icon and the AppStream component, so
# that software centres and docks can tie the three together.
set(KX_APP_ID com.orlo.Quenmoor)
# The name the launcher is installed under (the install rule beside the
# target); the desktop entry starts it by this name, and GTK names the
# windows' class after it, which ties them to the entry in docks.
set(KX_LAUNCHER_INSTALLED_NAME launcher)
set(KX_PACKAGE_MAINTAINER "Quenmoor launcher developers <launcher@quenmoor.example>"
  CACHE STRING "Maintainer field of the Debian package: name <address>")
set(KX_PROJECT_URL "https://quenmoor.example/"
  CACHE STRING "Project home page, named in the package and the AppStream metadata")
set(KX_SCREENSHOT_BASE_URL "https://quenmoor.example/raw/main/docs/"
  CACHE STRING "Address the docs/ folder's screenshots are published under, ending in /")

set(kx_pkg_src ${CMAKE_SOURCE_DIR}/packaging)
set(kx_pkg_out ${CMAKE_BINARY_DIR}/packaging)
set(kx_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/${PROJECT_NAME})

# Screenshots, in the order a software centre shows them, each with its
# caption; the first is the default. Only those present in docs/ are listed.
set(kx_screenshots
  "login.png|The login window on its soft-edged backdrop"
  "game.png|The game window with its title bar of link buttons"
  "social.png|Signing in with a social account"
  "skin-controls.png|The skinned controls of the launcher's windows")
# A screenshot added to docs/ later changes the folder, which reconfigures.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs)
set(kx_screenshot_items "")
set(kx_screenshot_type "default")
foreach(entry ${kx_screenshots})
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 file)
  list(GET entry 1 caption)
  if(NOT EXISTS ${CMAKE_SOURCE_DIR}/docs/${file})
    message(STATUS "Packaging: docs/${file} is missing, left out of the AppStream screenshots")
    continue()
  endif()
  string(APPEND kx_screenshot_items
    "    <screenshot type=\"${kx_screenshot_type}\">\n"
    "      <caption>${caption}</caption>\n"
    "      <image type=\"source\">${KX_SCREENSHOT_BASE_URL}${file}</image>\n"
    "    </screenshot>\n")
  set(kx_screenshot_type "extra")
endforeach()
set(KX_METAINFO_SCREENSHOTS "")
if(kx_screenshot_items)
  set(KX_METAINFO_SCREENSHOTS "<screenshots>\n${kx_screenshot_items}  </screenshots>")
endif()

configure_file(${kx_pkg_src}/quenmoor.desktop.in ${kx_pkg_out}/${KX_APP_ID}.desktop @ONLY)
configure_file(${kx_pkg_src}/quenmoor.metainfo.xml.in ${kx_pkg_out}/${KX_APP_ID}.metainfo.xml @ONLY)
configure_file(${kx_pkg_src}/launcher.6.in ${kx_pkg_out}/${KX_LAUNCHER_INSTALLED_NAME}.6 @ONLY)
configure_file(${kx_pkg_src}/changelog.in ${kx_pkg_out}/changelog @ONLY)

# Debian wants manual pages and change logs compressed with gzip -9n (no name
# or time stamp, so the package builds byte for byte the same).
foreach(file ${KX_LAUNCHER_INSTALLED_NAME}.6 changelog)
  execute_process(COMMAND gzip -9nkf ${kx_pkg_out}/${file} RESULT_VARIABLE gzip_result)
  if(NOT gzip_result EQUAL 0)
    message(FATAL_ERROR "Packaging: gzip failed on ${kx_pkg_out}/${file}")
  endif()
endforeach()

install(FILES ${kx_pkg_out}/${KX_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${kx_pkg_out}/${KX_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size 16 24 32 48 64 128 256)
  install(FILES ${CMAKE_SOURCE_DIR}/res/icons/151-${size}.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
    RENAME ${KX_APP_ID}.png)
endforeach()
install(FILES ${kx_pkg_out}/${KX_LAUNCHER_INSTALLED_NAME}.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES ${kx_pkg_src}/copyright ${kx_pkg_out}/changelog.gz DESTINATION ${kx_doc_dir})
install(FILES ${CMAKE_SOURCE_DIR}/docs/deployment.md ${CMAKE_SOURCE_DIR}/docs/upgrade.md
  DESTINATION ${kx_doc_dir})

# The Debian package. dpkg-shlibdeps reads the executable's shared-library
# needs and turns them into the Depends line, so it names exactly the runtime
# libraries (never a -dev package) at the versions the build saw.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Orlo")
set(CPACK_PACKAGE_CONTACT "${KX_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "launcher for the online game Quenmoor")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Quenmoor (奥洛塔恩谷) is a browser-based online game. The launcher plays it
in windows of its own instead of a web browser: the portal's login page in a
frameless skinned window, the game in a game window with link buttons, a
settings menu and a tray icon, and social sign-in pages in a small window.
It keeps itself up to date with installers signed by its publisher.")
# Debian keeps the games section for programs under /usr/games; the launcher
# lives in bin/, and is a browser for one game's pages.
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${KX_PROJECT_URL}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The windows draw Chinese text in the faces the skin names, which resolve to
# Noto CJK; pages leave the launcher through xdg-open; signed upgrades ask for
# administrator rights through pkexec.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "pkexec")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
