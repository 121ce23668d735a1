# What `cmake --install` puts on a player's machine, and the Debian package CPack makes of it: the launcher alone,
# with its desktop entry, its icons and its AppStream metainfo, all named by the application identifier.
include(GNUInstallDirs)
# Installing and packaging take the launcher as built: `make package` builds it first, and nothing else need be
# built for them (the test suites and benchmarks are not installed).
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(desktop_entry ${CMAKE_BINARY_DIR}/packaging/${KESTRUN_IDENTIFIER}.desktop)
set(metainfo ${CMAKE_BINARY_DIR}/packaging/${KESTRUN_IDENTIFIER}.metainfo.xml)
configure_file(packaging/com.kestrun.launcher.desktop.in ${desktop_entry} @ONLY)
configure_file(packaging/com.kestrun.launcher.metainfo.xml.in ${metainfo} @ONLY)

install(TARGETS kestrun-launcher RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${desktop_entry} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${metainfo} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# The icon theme files icons by their size in pixels.
foreach(icon IN ITEMS "32x32.png;32x32" "128x128.png;128x128" "128x128@2x.png;256x256" "icon.png;512x512")
  list(GET icon 0 file)
  list(GET icon 1 size)
  install(FILES icons/${file} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}/apps
    RENAME ${KESTRUN_IDENTIFIER}.png)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${KESTRUN_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${KESTRUN_VERSION})
set(CPACK_PACKAGE_VENDOR ${KESTRUN_MAKER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${KESTRUN_DESCRIPTION})
set(CPACK_PACKAGE_INSTALL_DIRECTORY ${KESTRUN_PACKAGE_NAME})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${KESTRUN_MAKER})
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
