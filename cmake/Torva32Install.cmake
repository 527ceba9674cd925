# SPDX-License-Identifier: GPL-3.0-or-later
# What `cmake --install` puts on a system, and the Debian package built from
# it (`make package`). Paths follow GNUInstallDirs; the data tree is the
# build's application directory.
include(GNUInstallDirs)

foreach(program torva32 torva32-cli torva32-emulator)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

# The application data tree, seeded into the user's data folder on first start.
install(DIRECTORY ${TORVA32_APPDIR}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/torva32 USE_SOURCE_PERMISSIONS)

# The udev rule, below the prefix in the folder udev reads its packaged rules
# from (pkg-config's udevdir without its root: lib/udev). udev also reads
# /usr/local/lib/udev/rules.d, so an install to /usr/local works too.
pkg_get_variable(TORVA32_PKG_UDEVDIR udev udevdir)
if(TORVA32_PKG_UDEVDIR)
  string(REGEX REPLACE "^/(usr/)?" "" udev_rel "${TORVA32_PKG_UDEVDIR}")
else()
  set(udev_rel lib/udev)
endif()
set(TORVA32_UDEV_RULES_DIR ${udev_rel}/rules.d CACHE STRING "Where the udev rule is installed, below the prefix")
install(FILES ${PROJECT_SOURCE_DIR}/data/usb_driver/60-torva32.rules DESTINATION ${TORVA32_UDEV_RULES_DIR})

# Manual pages, with the one version.
set(man_pages cli/torva32-cli.1 src/app/torva32.1 emulator/umockdev/torva32-emulator.1)
foreach(page ${man_pages})
  get_filename_component(name ${page} NAME)
  configure_file(${PROJECT_SOURCE_DIR}/${page}.in ${PROJECT_BINARY_DIR}/man/${name} @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/man/${name} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

# Desktop entry, icon and AppStream metainfo.
set(app_id org.torva32.torva32)
configure_file(${PROJECT_SOURCE_DIR}/packaging/${app_id}.metainfo.xml.in
  ${PROJECT_BINARY_DIR}/packaging/${app_id}.metainfo.xml @ONLY)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/${app_id}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_BINARY_DIR}/packaging/${app_id}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/${app_id}.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# Bash completion, written by the command line from its own tables.
set(completion ${PROJECT_BINARY_DIR}/packaging/torva32-cli)
add_custom_command(OUTPUT ${completion}
  COMMAND torva32-cli --bash-completion > ${completion}
  DEPENDS torva32-cli VERBATIM)
add_custom_target(bash_completion ALL DEPENDS ${completion})
install(FILES ${completion} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

install(FILES ${PROJECT_SOURCE_DIR}/COPYING DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME torva32)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "torva32 developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Control program of the torva32 USB memory-chip programmer")
set(CPACK_PACKAGE_DESCRIPTION
  "Keeps a catalogue of SPI NOR/NAND flash, I2C and MicroWire EEPROM and MCU parts, loads and saves binary and Intel HEX files, and erases, checks, programs, verifies and reads chips with the torva32 programmer (USB 0483:1499). Window program, command line and an emulated programmer.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/COPYING)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "torva32 developers <maintainers@torva32.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
# libusb is opened at run time (dlopen), so shlibdeps cannot see it; the
# Chinese captions need the CJK font.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libusb-1.0-0, fonts-wqy-microhei")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pkexec, qt6-translations-l10n")
include(CPack)
