#pragma once

#include <QString>

namespace quelvane {

// quelvane.ini beside the executable, section Params.
QString settingsFilePath();

// The settings as read, each its default when missing.
struct SettingsFile
{
    QString caption;
    QString timer;
    QString udl;
    QString sqlFile;
    QString notify; // "1" turns desktop notifications on

    static SettingsFile read(const QString& path);
};

QString dataLinkConnectionString(const QString& udl);

} // namespace quelvane
