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

# The program reads quelvane.ini beside its executable. Installed, that file is a link to
# etc/quelvane/quelvane.ini (/etc/quelvane for a /usr install), where configuration belongs.
install(CODE "set(_quelvane_ini \"${_packaging}/quelvane.ini\")")
install(CODE [[
    if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
        set(_etc "/etc/quelvane")
        set(_link "../../etc/quelvane/quelvane.ini")
    else()
        set(_etc "${CMAKE_INSTALL_PREFIX}/etc/quelvane")
        set(_link "../etc/quelvane/quelvane.ini")
    endif()
    # An edited settings file is the administrator's: never overwrite it.
    if(NOT EXISTS "$ENV{DESTDIR}${_etc}/quelvane.ini")
        file(INSTALL "${_quelvane_ini}" DESTINATION "${_etc}")
    endif()
    set(_bin "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/bin")
    if(NOT EXISTS "${_bin}/quelvane.ini" AND NOT IS_SYMLINK "${_bin}/quelvane.ini")
        message(STATUS "Installing: ${_bin}/quelvane.ini -> ${_link}")
        file(MAKE_DIRECTORY "${_bin}")
        file(CREATE_LINK "${_link}" "${_bin}/quelvane.ini" SYMBOLIC)
        list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_PREFIX}/bin/quelvane.ini")
    endif()
]])

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quelvane)
set(CPACK_PACKAGE_VENDOR quelvane)
set(CPACK_PACKAGE_CONTACT "quelvane developers <quelvane@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Runs one SQL statement on a period against the transfers database (SQLite, or any server through\n"
    "unixODBC), shows the rows and tells by a coloured tray icon whether transfers wait.\n"
    "'quelvane --check' runs the same check once without a display, for cron and monitoring systems.")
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
