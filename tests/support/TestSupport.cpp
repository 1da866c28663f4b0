#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QThread>
#include <sqlite3.h>

namespace quelvane::test {

RegionalFormats dottedFormats()
{
    RegionalFormats formats;
    formats.decimalSeparator = QLatin1Char('.');
    formats.shortDateFormat = QStringLiteral("%d.%m.%Y");
    formats.longTimeFormat = QStringLiteral("%H:%M:%S");
    return formats;
}

RegionalFormats commaFormats()
{
    RegionalFormats formats;
    formats.decimalSeparator = QLatin1Char(',');
    formats.shortDateFormat = QStringLiteral("%Y/%m/%d");
    formats.longTimeFormat = QStringLiteral("%H.%M.%S");
    return formats;
}

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds deadline)
{
    QDeadlineTimer timer(deadline);
    while (!condition()) {
        if (timer.hasExpired())
            return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        ADD_FAILURE() << "cannot write " << path.toStdString();
    file.write(bytes);
    return path;
}

void makeSqliteDatabase(const QString& path, const QByteArray& script)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, script.constData(), nullptr, nullptr, &error);
    const std::string message = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << message;
}

QString writeSqliteDataLink(const QTemporaryDir& dir, const QString& name, const QString& databasePath)
{
    const QString text = QStringLiteral("[oledb]\r\n; Everything after this line is an OLE DB initstring\r\n"
                                        "Provider=SQLite;Data Source=%1\r\n")
                             .arg(databasePath);
    QByteArray bytes("\xFF\xFE", 2);
    bytes.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    return writeFile(dir, name, bytes);
}

MonitorFiles writeMonitorFiles(const QTemporaryDir& dir, const QByteArray& script, const QByteArray& select)
{
    MonitorFiles files;
    files.database = dir.filePath(QStringLiteral("transfers.db"));
    makeSqliteDatabase(files.database, script);
    files.dataLink = writeSqliteDataLink(dir, QStringLiteral("tramesk.udl"), files.database);
    files.statement = writeFile(dir, QStringLiteral("query.sql"), select);
    return files;
}

bool suiteRequiresAllComponents()
{
    return qEnvironmentVariableIntValue("QUELVANE_REQUIRE_ALL") == 1;
}

} // namespace quelvane::test
