/*
 * Lays out a ready-to-run installation in a temporary folder: the database and its companion
 * files, then the settings, then the program and its window module.
 */
#include "MonitorFolder.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace quelvane::e2e {

MonitorFolder::MonitorFolder(int periodMs, const QByteArray& schema, const QString& extraSettings,
                             const QByteArray& select)
{
    const test::MonitorFiles files = test::writeMonitorFiles(dir, schema, select);
    database = files.database;
    // extraSettings is substituted last, so a percent sign in it is left as it stands.
    test::writeFile(
        dir, QStringLiteral("quelvane.ini"),
        QStringLiteral("[Params]\r\nCaption=%1\r\nTimer=%2\r\nUDL=tramesk.udl\r\nSqlfile=query.sql\r\n%3")
            .arg(Caption)
            .arg(periodMs)
            .arg(extraSettings)
            .toUtf8());
    // The program and its window's module, as installed side by side.
    const QString program = dir.filePath(QStringLiteral("quelvane"));
    QFile::copy(QStringLiteral(E2E_PROGRAM), program);
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString window = QStringLiteral(E2E_WINDOW_MODULE);
    // QFile::copy creates no folders, so modules has to exist before the window module is copied
    // into it.
    QDir(dir.path()).mkdir(QStringLiteral("modules"));
    QFile::copy(window, dir.filePath(QStringLiteral("modules/") + QFileInfo(window).fileName()));
}

} // namespace quelvane::e2e
