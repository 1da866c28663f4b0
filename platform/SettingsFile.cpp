/*
 * Finds the ini file beside the executable, reads its Params values as text and builds the
 * connection string that names a data link file.
 */
#include "platform/SettingsFile.h"

#include "platform/ProfileReader.h"

#include <QCoreApplication>
#include <QDir>

namespace quelvane {

QString settingsFilePath()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("quelvane.ini"));
}

SettingsFile SettingsFile::read(const QString& path)
{
    const ProfileReader ini(path);
    const QString section = QStringLiteral("Params");
    // The values fill the struct by position, so their order must match its fields; all are
    // QString, and a swap would still compile.
    return {ini.readString(section, QStringLiteral("Caption"), QStringLiteral("...")),
            ini.readString(section, QStringLiteral("Timer"), QStringLiteral("0")),
            ini.readString(section, QStringLiteral("UDL"), QStringLiteral("tramesk.udl")),
            ini.readString(section, QStringLiteral("Sqlfile"), QStringLiteral("query.sql")),
            ini.readString(section, QStringLiteral("Notify"), QStringLiteral("0"))};
}

QString dataLinkConnectionString(const QString& udl)
{
    return QStringLiteral("FILE NAME=") + udl;
}

} // namespace quelvane
