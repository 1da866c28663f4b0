#pragma once

#include <QString>
#include <cstdint>

namespace quelvane {

// quelvane.ini beside the executable, section Params.
QString settingsFilePath();

// The four settings as read, each its default when missing.
struct SettingsFile
{
    QString caption;
    QString timer;
    QString udl;
    QString sqlFile;

    static SettingsFile read(const QString& path);
};

QString refreshPeriodLabel(std::uint32_t period);
QString dataLinkConnectionString(const QString& udl);

} // namespace quelvane
