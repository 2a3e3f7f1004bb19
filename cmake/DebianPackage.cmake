# The Debian package, built by `cpack -G DEB` in a build configured with VESPERKEEP_DEB and
# CMAKE_INSTALL_PREFIX=/usr.
if(NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  message(FATAL_ERROR "The Debian package installs under /usr: configure with -DCMAKE_INSTALL_PREFIX=/usr")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vesperkeep)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Vesperkeep developers")
set(CPACK_PACKAGE_CONTACT "The Vesperkeep developers <vesperkeep@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "stops the database, backs it up and powers the computer off")
# The long description; CPack indents it and marks the empty line as control files want.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Vesperkeep sits in the notification area of a computer that hosts a database
server. At the backup time it runs the command that stops the database, five
seconds later packs the configured files into a dated zip archive with 7-Zip,
and inside the shutdown window it powers the computer off through logind.

Its settings are six lines of dbbkcfg.txt in its working folder, read once at
start and never written.")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR})
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://github.com/vesperkeep/vesperkeep)
# The libraries come from dpkg-shlibdeps; the archiver is started by name, never linked. The
# window's design font falls back to Liberation Sans, and a Wayland session without XWayland
# needs Qt's Wayland platform, a plugin no library links.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# 7zip has had the 7z command since 23.01+dfsg-4 (Debian 13), where p7zip-full is only a
# transitional package; Debian 12's 7zip has 7zz alone, so there p7zip-full is the one.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "7zip (>= 23.01+dfsg-4~) | p7zip-full")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-liberation, qt6-wayland")
# Files under /etc are the administrator's: dpkg keeps their changes on upgrade.
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/debian/conffiles
     CONTENT "/etc/xdg/autostart/${VESPERKEEP_APP_ID}.desktop\n/etc/vesperkeep/dbbkcfg.txt\n")
# CPack writes no maintainer script of its own: the service's daemon-reload, its restart on
# upgrade and its stop on removal are these scripts'.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/debian/conffiles
    ${PROJECT_SOURCE_DIR}/cmake/debian/postinst ${PROJECT_SOURCE_DIR}/cmake/debian/prerm
    ${PROJECT_SOURCE_DIR}/cmake/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
