# What `cmake --install` puts on the system, and the Debian package CPack makes of it: the
# three programs, their man pages, bash completion, the window's desktop entry, icon and
# AppStream description, and, under the documentation, the licence, the changelog and an
# example udev rule for USB serial adapters.
include(GNUInstallDirs)

# Who the package names as its maintainer. The default only stands in for a real name and
# address: set it for a package that goes to anyone else, e.g.
#   cmake -S . -B build -DQOR_PACKAGE_MAINTAINER="Jo Tech <jo@example.net>"
set(QOR_PACKAGE_MAINTAINER "qor packager <packager@example.org>"
    CACHE STRING "Maintainer of the Debian package: \"Name <address>\"")
# The Debian revision of the package: the upstream version is the project's.
set(QOR_DEBIAN_REVISION 1 CACHE STRING "Debian revision of the package (the N in 2.1-N)")
set(QOR_DEBIAN_VERSION ${PROJECT_VERSION}-${QOR_DEBIAN_REVISION})

install(TARGETS qor qor-cli qor-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

set(QOR_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)
set(QOR_PACKAGING_OUT ${CMAKE_BINARY_DIR}/packaging)
install(FILES ${QOR_PACKAGING_DIR}/qor.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${QOR_PACKAGING_DIR}/qor.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${QOR_PACKAGING_DIR}/qor.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo
        RENAME com.veltra.qor.metainfo.xml)

# bash-completion loads a command's completion from a file named after the command; the one
# file serves both programs.
foreach(program qor-cli qor-sim)
  install(FILES ${QOR_PACKAGING_DIR}/qor.bash-completion
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME ${program})
endforeach()

# Files compressed as Debian keeps them (gzip -9, without a name or time stamp inside, so the
# same source gives the same bytes). Made at configure time; configure_file makes CMake run
# again when a source changes.
function(qor_gzip source output)
  file(MAKE_DIRECTORY ${QOR_PACKAGING_OUT})
  configure_file(${source} ${QOR_PACKAGING_OUT}/${output} @ONLY)
  execute_process(COMMAND gzip -9nf ${QOR_PACKAGING_OUT}/${output} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip ${output} failed")
  endif()
endfunction()

# The man pages are written by hand (packaging/man); only the version is filled in.
foreach(program qor qor-cli qor-sim)
  qor_gzip(${QOR_PACKAGING_DIR}/man/${program}.1 ${program}.1)
  install(FILES ${QOR_PACKAGING_OUT}/${program}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

qor_gzip(${QOR_PACKAGING_DIR}/changelog.in changelog.Debian)
install(FILES ${QOR_PACKAGING_OUT}/changelog.Debian.gz ${QOR_PACKAGING_DIR}/copyright
              ${CMAKE_SOURCE_DIR}/README.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${QOR_PACKAGING_DIR}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME qor)
# Optional, so only an example: a technician copies it to /etc/udev/rules.d when the system's
# own rules leave an adapter to root alone or ModemManager probes it.
install(FILES ${QOR_PACKAGING_DIR}/60-qor-serial.rules DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# cpack -G DEB in the build folder makes qor_<version>-<revision>_<arch>.deb (packaging/build-deb).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${QOR_DEBIAN_REVISION})
set(CPACK_PACKAGE_CONTACT "${QOR_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QOR_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "firmware upgrader and settings backup for Veltra units")
# Each line of the long description within 80 columns, as Debian's tools show it.
# CPack puts the summary on the first line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "qor connects to a Veltra home-theatre unit (a Halvora surround processor or
a Xav 9 converter) over a serial line, upgrades its firmware from a zip
bundle, recovers a front panel that answers only its bootloader, and saves
and restores the unit's settings.
.
qor is the window, qor-cli the same workflows from a terminal, and qor-sim a
simulated unit on a pseudo-terminal for trying the tool without hardware.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Debian ships programs without their symbols, and the control files readable by all.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The libraries the programs link come from dpkg-shlibdeps; Qt's platform plugins are loaded
# at run time, so the window needs them named (and the Wayland one on Wayland desktops).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "bash-completion")
include(CPack)
