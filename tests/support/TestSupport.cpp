/*
 * Gives tests fixed locale formats, waits that keep Qt events flowing, fixture files, and a way to
 * hold up a SQLite statement and notice that it is waiting. The helpers build on one another: the
 * check for a waking thread passes its condition to the general polling loop, and the monitor
 * fixture combines the database, data-link and plain file writers. Fixture files land in a
 * temporary folder that the caller owns and must keep alive while the returned paths are in use.
 */
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <map>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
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
        // The condition is evaluated once more at expiry, so a change since the loop test just
        // above still counts as success.
        if (timer.hasExpired())
            return condition();
        // processEvents() returns at once when nothing is pending, so the short sleep keeps the
        // loop from spinning; 20 ms caps one round of events.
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
    // Copied before sqlite3_free() releases the text; error stays null on success, and a
    // std::string must not be built from null.
    const std::string message = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    // Checked only after the cleanup, because a failing ASSERT_EQ returns from the function at
    // once.
    ASSERT_EQ(rc, SQLITE_OK) << message;
}

SqliteLock::SqliteLock(const QString& path)
{
    // "begin exclusive" takes the lock immediately instead of at the first write, and the open
    // connection keeps it until release().
    if (sqlite3_open(path.toUtf8().constData(), &m_db) != SQLITE_OK ||
        sqlite3_exec(m_db, "begin exclusive", nullptr, nullptr, nullptr) != SQLITE_OK)
        ADD_FAILURE() << "cannot lock " << path.toStdString() << ": " << sqlite3_errmsg(m_db);
}

void SqliteLock::release()
{
    // The null handle lets the destructor run after an explicit release() without closing twice.
    if (!m_db)
        return;
    sqlite3_exec(m_db, "commit", nullptr, nullptr, nullptr);
    sqlite3_close(m_db);
    m_db = nullptr;
}

namespace {

// Voluntary context switches of each thread of this process but the main one.
std::map<QString, long long> otherThreadsWakeUps()
{
    std::map<QString, long long> wakeUps;
    const QString self = QString::number(QCoreApplication::applicationPid());
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile status(tasks.filePath(tid + QStringLiteral("/status")));
        // On Linux the main thread's id equals the process id; it is skipped because its own
        // sleeps in waitFor() would count as wake-ups.
        if (tid == self || !status.open(QIODevice::ReadOnly))
            continue;
        // The leading \b keeps the pattern from matching inside "nonvoluntary_ctxt_switches".
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("\\bvoluntary_ctxt_switches:\\s*(\\d+)"))
                .match(QString::fromLatin1(status.readAll()));
        if (m.hasMatch())
            wakeUps[tid] = m.captured(1).toLongLong();
    }
    return wakeUps;
}

} // namespace

bool waitForAWakingThread(int wakeUps, std::chrono::milliseconds deadline)
{
    const std::map<QString, long long> before = otherThreadsWakeUps();
    return waitFor(
        [&] {
            for (const auto& [tid, now] : otherThreadsWakeUps()) {
                const auto was = before.find(tid);
                // With wakeUps at 20, a thread that stood at 100 must reach 120; one started after
                // the snapshot counts from zero.
                if (now - (was == before.end() ? 0 : was->second) >= wakeUps)
                    return true;
            }
            return false;
        },
        deadline);
}

QString writeSqliteDataLink(const QTemporaryDir& dir, const QString& name, const QString& databasePath)
{
    const QString text = QStringLiteral("[oledb]\r\n; Everything after this line is an OLE DB initstring\r\n"
                                        "Provider=SQLite;Data Source=%1\r\n")
                             .arg(databasePath);
    // The length is explicit, and the text adds two bytes per UTF-16 unit. utf16() gives host byte
    // order, which agrees with this mark on a little-endian machine.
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
    // An unset or non-numeric variable reads as 0, hence false.
    return qEnvironmentVariableIntValue("QUELVANE_REQUIRE_ALL") == 1;
}

} // namespace quelvane::test
