# What `cmake --install` puts on the system, and the Debian package CPack makes of it:
# the three programs, the window's desktop entry and icon, man pages made from the programs'
# own --help, bash completion, and an example udev rule for USB serial adapters.
include(GNUInstallDirs)

install(TARGETS qor qor-cli qor-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

set(QOR_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)
install(FILES ${QOR_PACKAGING_DIR}/qor.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${QOR_PACKAGING_DIR}/qor.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# bash-completion loads a command's completion from a file named after the command; the one
# file serves both programs.
foreach(program qor-cli qor-sim)
  install(FILES ${QOR_PACKAGING_DIR}/qor.bash-completion
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME ${program})
endforeach()

# Optional, so only an example: a technician copies it to /etc/udev/rules.d when the system's
# own rules leave an adapter to root alone.
install(FILES ${QOR_PACKAGING_DIR}/60-qor-serial.rules ${CMAKE_SOURCE_DIR}/README.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Man pages from each built program's --help (cmake/ManPage.cmake), remade whenever the
# program is. qor answers --help before it opens a window, so this needs no display.
set(QOR_MAN_SUMMARY_qor "the Veltra Digital Downloader window")
set(QOR_MAN_SUMMARY_qor-cli "the Veltra Digital Downloader's workflows from a terminal")
set(QOR_MAN_SUMMARY_qor-sim "a simulated Veltra unit on a pseudo-terminal")
set(QOR_MAN_PAGES)
foreach(program qor qor-cli qor-sim)
  set(page ${CMAKE_BINARY_DIR}/man/${program}.1)
  add_custom_command(
    OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    # A sanitizer build's leak report at exit would otherwise go into the page.
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 ${CMAKE_COMMAND}
            -DPROGRAM=$<TARGET_FILE:${program}> -DNAME=${program}
            -DSUMMARY=${QOR_MAN_SUMMARY_${program}} -DVERSION=${PROJECT_VERSION}
            -DOUTPUT=${page} -P ${CMAKE_SOURCE_DIR}/cmake/ManPage.cmake
    DEPENDS ${program} ${CMAKE_SOURCE_DIR}/cmake/ManPage.cmake
    COMMENT "Making the man page of ${program}"
    VERBATIM)
  list(APPEND QOR_MAN_PAGES ${page})
endforeach()
add_custom_target(qor_man_pages ALL DEPENDS ${QOR_MAN_PAGES})
install(FILES ${QOR_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# cpack -G DEB in the build folder makes qor_<version>_<arch>.deb.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "qor maintainers <qor@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Veltra home-theatre unit firmware upgrader and settings backup")
set(CPACK_PACKAGE_DESCRIPTION
    "qor connects to a Veltra surround processor or converter over a serial line, upgrades its
firmware from a zip bundle, recovers a front panel that answers only its bootloader, and saves
and restores the unit's settings. qor is the window, qor-cli the same workflows from a
terminal, qor-sim a simulated unit on a pseudo-terminal.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
# The libraries the programs link come from dpkg-shlibdeps; Qt's platform plugins are loaded
# at run time, so the window needs them named.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "bash-completion")
include(CPack)
