# Installation as a desktop program and the Debian package built from the same tree.
#   cmake --install <build> [--prefix /usr]      the program, its menu entry, icon and autostart entry
#   (cd <build> && cpack -G DEB)                 quelvane_<version>_<arch>.deb
set(_packaging ${CMAKE_CURRENT_LIST_DIR})

install(FILES ${_packaging}/quelvane.desktop DESTINATION share/applications)
# Not enabled by installing: a user copies it to ~/.config/autostart, an administrator to /etc/xdg/autostart.
install(FILES ${_packaging}/quelvane-autostart.desktop DESTINATION share/quelvane/autostart RENAME quelvane.desktop)
foreach(_size 16 24 32 48 64 128 256)
    install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/quelvane-${_size}.png
            DESTINATION share/icons/hicolor/${_size}x${_size}/apps RENAME quelvane.png)
endforeach()

# The package's maintainer, in the Maintainer field, the changelog and the copyright file.
set(QUELVANE_PACKAGE_MAINTAINER "quelvane developers <quelvane@example.org>"
    CACHE STRING "Maintainer of the Debian package: Name <address>")
set(QUELVANE_VERSION ${PROJECT_VERSION})

# The manual page and the changelog, compressed as Debian wants them (gzip -9, no name or time).
set(_doc_out ${CMAKE_BINARY_DIR}/packaging)
configure_file(${_packaging}/quelvane.1 ${_doc_out}/quelvane.1 @ONLY)
configure_file(${_packaging}/changelog ${_doc_out}/changelog @ONLY)
configure_file(${_packaging}/copyright ${_doc_out}/copyright @ONLY)
find_program(QUELVANE_GZIP gzip REQUIRED)
add_custom_command(OUTPUT ${_doc_out}/quelvane.1.gz ${_doc_out}/changelog.gz
    COMMAND ${QUELVANE_GZIP} -9nkf ${_doc_out}/quelvane.1 ${_doc_out}/changelog
    DEPENDS ${_doc_out}/quelvane.1 ${_doc_out}/changelog
    COMMENT "Compressing the manual page and the changelog")
add_custom_target(quelvane_docs ALL DEPENDS ${_doc_out}/quelvane.1.gz ${_doc_out}/changelog.gz)
install(FILES ${_doc_out}/quelvane.1.gz DESTINATION share/man/man1)
install(FILES ${_doc_out}/changelog.gz ${_doc_out}/copyright DESTINATION share/doc/quelvane)

# The program reads quelvane.ini beside its executable. Installed, the executable lives in
# lib/quelvane with that file beside it, a link to etc/quelvane/quelvane.ini (/etc/quelvane for a
# /usr install), where configuration belongs; bin/quelvane is a link to the executable, and the
# program finds its real folder whichever name started it.
install(CODE "set(_quelvane_ini \"${_packaging}/quelvane.ini\")")
install(CODE [[
    if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
        set(_etc "/etc/quelvane")
        # Across top-level folders a link is absolute.
        set(_link "/etc/quelvane/quelvane.ini")
    else()
        set(_etc "${CMAKE_INSTALL_PREFIX}/etc/quelvane")
        set(_link "../../etc/quelvane/quelvane.ini")
    endif()
    # An edited settings file is the administrator's: never overwrite it.
    if(NOT EXISTS "$ENV{DESTDIR}${_etc}/quelvane.ini")
        file(INSTALL "${_quelvane_ini}" DESTINATION "${_etc}")
    endif()
    set(_private "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/lib/quelvane")
    set(_bin "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/bin")
    file(MAKE_DIRECTORY "${_private}" "${_bin}")
    foreach(_pair "${_private}/quelvane.ini|${_link}" "${_bin}/quelvane|../lib/quelvane/quelvane")
        string(REPLACE "|" ";" _pair "${_pair}")
        list(GET _pair 0 _name)
        list(GET _pair 1 _target)
        if(NOT EXISTS "${_name}" AND NOT IS_SYMLINK "${_name}")
            message(STATUS "Installing: ${_name} -> ${_target}")
            file(CREATE_LINK "${_target}" "${_name}" SYMBOLIC)
            string(REPLACE "$ENV{DESTDIR}" "" _listed "${_name}")
            list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${_listed}")
        endif()
    endforeach()
]])

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quelvane)
set(CPACK_PACKAGE_VENDOR quelvane)
set(CPACK_PACKAGE_CONTACT "${QUELVANE_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Runs one SQL statement on a period against the transfers database (SQLite,\n"
    "or any server through unixODBC), shows the rows and tells by a coloured tray\n"
    "icon whether transfers wait. 'quelvane --check' runs the same check once\n"
    "without a display, for cron and monitoring systems.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "odbc-postgresql, cups")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${_packaging}/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
