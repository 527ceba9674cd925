# SPDX-License-Identifier: GPL-3.0-or-later
# What `cmake --install` puts on a system, and the two Debian packages built
# from it (`make package`): torva32 (window, command line, merging tool,
# data, udev rule) and torva32-emulator (the emulated programmer and its
# preload, which need umockdev). Paths follow GNUInstallDirs.
include(GNUInstallDirs)

foreach(program torva32 torva32-cli)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT torva32)
  endif()
endforeach()
install(TARGETS torva32-emulator RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT emulator)

# The application data tree, read by every user; a user's data folder holds
# only the catalogue and settings the user changes. The build tree's Tools/
# (the merging tool for runs from the build) is not data: installed, the tool
# is torva32-combination in the program folder.
install(DIRECTORY ${TORVA32_APPDIR}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/torva32 COMPONENT torva32
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
  DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE
  PATTERN Tools EXCLUDE)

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
install(FILES ${PROJECT_SOURCE_DIR}/data/usb_driver/60-torva32.rules DESTINATION ${TORVA32_UDEV_RULES_DIR}
  COMPONENT torva32)

# Manual pages with the one version, compressed as Debian keeps them
# (gzip -n: no name or time stamp, so a rebuild gives the same bytes).
find_program(TORVA32_GZIP gzip REQUIRED)
set(man_pages
  torva32 cli/torva32-cli.1
  torva32 combination/torva32-combination.1
  emulator emulator/umockdev/torva32-emulator.1)
if(TARGET torva32)
  list(APPEND man_pages torva32 src/app/torva32.1)
endif()
set(man_outputs)
while(man_pages)
  list(POP_FRONT man_pages component page)
  get_filename_component(name ${page} NAME)
  configure_file(${PROJECT_SOURCE_DIR}/${page}.in ${PROJECT_BINARY_DIR}/man/${name} @ONLY)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/man/${name}.gz
    COMMAND ${TORVA32_GZIP} -9nc ${PROJECT_BINARY_DIR}/man/${name} > ${PROJECT_BINARY_DIR}/man/${name}.gz
    DEPENDS ${PROJECT_BINARY_DIR}/man/${name} VERBATIM)
  list(APPEND man_outputs ${PROJECT_BINARY_DIR}/man/${name}.gz)
  install(FILES ${PROJECT_BINARY_DIR}/man/${name}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component})
endwhile()

# Each package's copyright (machine-readable) and changelog.
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${PROJECT_BINARY_DIR}/packaging/changelog @ONLY)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/packaging/changelog.gz
  COMMAND ${TORVA32_GZIP} -9nc ${PROJECT_BINARY_DIR}/packaging/changelog > ${PROJECT_BINARY_DIR}/packaging/changelog.gz
  DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog VERBATIM)
add_custom_target(install_docs ALL DEPENDS ${man_outputs} ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
foreach(component torva32 emulator)
  set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/torva32)
  if(component STREQUAL emulator)
    set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/torva32-emulator)
  endif()
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${PROJECT_BINARY_DIR}/packaging/changelog.gz
    DESTINATION ${doc_dir} COMPONENT ${component})
endforeach()

# Desktop entry, icon and AppStream metainfo: the window program's, so only
# with it (a build without Qt packages the command line alone).
set(app_id org.torva32.torva32)
if(TARGET torva32)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/${app_id}.metainfo.xml.in
    ${PROJECT_BINARY_DIR}/packaging/${app_id}.metainfo.xml @ONLY)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/${app_id}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
    COMPONENT torva32)
  install(FILES ${PROJECT_BINARY_DIR}/packaging/${app_id}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo
    COMPONENT torva32)
  # Intel HEX has no type of its own in the shared MIME database: ours names it.
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/${app_id}.mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
    RENAME ${app_id}.xml COMPONENT torva32)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/${app_id}.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT torva32)
endif()

# Bash completion, written by the command line from its own tables.
set(completion ${PROJECT_BINARY_DIR}/packaging/torva32-cli)
add_custom_command(OUTPUT ${completion}
  COMMAND torva32-cli --bash-completion > ${completion}
  DEPENDS torva32-cli VERBATIM)
add_custom_target(bash_completion ALL DEPENDS ${completion})
install(FILES ${completion} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT torva32)

# The Debian packages, one per component.
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL torva32 emulator)
set(CPACK_PACKAGE_NAME torva32)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "torva32 developers")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/COPYING)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "torva32 developers <maintainers@torva32.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_TORVA32_PACKAGE_NAME torva32)
set(CPACK_COMPONENT_TORVA32_DESCRIPTION
  "control program of the torva32 USB memory-chip programmer
Keeps a catalogue of SPI NOR and NAND flash, I2C and MicroWire EEPROM and
MCU parts, loads and saves binary and Intel HEX files, and erases, checks,
programs, verifies and reads chips with the torva32 programmer
(USB 0483:1499). This package holds the window program, the command line,
the file-merging tool, the chip catalogue and the udev rule.")
# libusb is opened at run time (dlopen), so shlibdeps cannot see it; the
# Chinese captions need the CJK font.
set(CPACK_DEBIAN_TORVA32_PACKAGE_DEPENDS "libusb-1.0-0, fonts-wqy-microhei")
set(CPACK_DEBIAN_TORVA32_PACKAGE_RECOMMENDS "pkexec, qt6-translations-l10n")
set(CPACK_DEBIAN_TORVA32_PACKAGE_SUGGESTS "torva32-emulator")

set(CPACK_DEBIAN_EMULATOR_PACKAGE_NAME torva32-emulator)
set(CPACK_DEBIAN_EMULATOR_PACKAGE_SECTION electronics)
set(CPACK_COMPONENT_EMULATOR_DESCRIPTION
  "emulated torva32 programmer for trying and testing without hardware
Runs a command (torva32, torva32-cli) against a model of the torva32 USB
memory-chip programmer with chips in its socket, presented as a USB device
through umockdev, so the unchanged programs and their libusb code talk to it.")
set(CPACK_DEBIAN_EMULATOR_PACKAGE_DEPENDS "torva32 (= ${PROJECT_VERSION}), umockdev")
include(CPack)
