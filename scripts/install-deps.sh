#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need. Safe to run again.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libgl-dev
    libsqlite3-dev sqlite3
    unixodbc unixodbc-dev odbc-postgresql postgresql libpq-dev openssl
    libgtest-dev libbenchmark-dev
    xvfb xauth openbox trayer xdotool x11-utils imagemagick fonts-dejavu-core
    cups cups-client cups-bsd poppler-utils
    dpkg-dev file time desktop-file-utils
    # Locales the data tests also run in; MariaDB and the SQLite3 ODBC driver as further engines.
    locales mariadb-server mariadb-client odbc-mariadb libsqliteodbc
    # StatusNotifierItem and Wayland desktops, notifications, and the X11 tray watcher.
    dbus dbus-bin dbus-x11 xfce4-panel xfconf dunst libnotify-bin libxcb1-dev libxcb-xfixes0-dev
    # A second notification daemon, a second XEmbed tray host, and a dark style for the grid.
    xfce4-notifyd tint2 adwaita-qt6
    sway waybar grim qt6-wayland
    libglib2.0-bin
    # The accessible tree of the window as screen readers read it (the window's texts end to end).
    at-spi2-core python3-pyatspi
    xwayland
    # Access lists in the trusted-path rule, and setfacl for its tests.
    libacl1-dev acl
    # Printing through libcups with the spooler's answer.
    libcups2-dev
    # A face with the widths of the form's font (the Wine fonts' Tahoma).
    fonts-wine
    # check_pgsql: the benchmarks' reference for a one-row check.
    monitoring-plugins-standard
    # Monitoring engines and format checkers that read the headless check.
    nagios4-core monitoring-plugins-basic prometheus jq icinga2 prometheus-node-exporter zabbix-agent curl
    # GNOME Shell with its tray extension (its settings through dconf), and Plasma: kwin, kded's
    # watcher, plasmashell and the desktop shell package it loads, and the activity daemon it needs.
    gnome-shell gnome-shell-extension-appindicator dconf-service
    kwin-x11 kded5 plasma-workspace plasma-desktop-data kactivitymanagerd
    # Format check, sanitizers and the package linter.
    clang-format clang-tidy lintian
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
fi
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -q
# Through env: sudo resets the environment, so a variable set in front of it would not reach apt.
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
