#pragma once

#include "platform/RegionalFormats.h"

#include <chrono>
#include <functional>
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

struct sqlite3;

namespace quelvane::test {

// Fixed regional formats, so that value texts do not depend on the machine's locale.
RegionalFormats dottedFormats(); // decimal point, day-first date with dots, 24-hour time
RegionalFormats commaFormats();  // decimal comma, year-first date, time with dots

// Processes events until the condition holds or the deadline passes; returns the condition.
bool waitFor(const std::function<bool()>& condition,
             std::chrono::milliseconds deadline = std::chrono::seconds(10));

// Writes bytes to dir/name and returns the full path.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes);

// Creates a SQLite database file at path by running script (aborts the test on error).
void makeSqliteDatabase(const QString& path, const QByteArray& script);

// Holds an exclusive lock on a SQLite database, so that a statement run on it waits (up to its
// command timeout) until the lock is released: a statement that takes as long as the test wants.
class SqliteLock
{
public:
    explicit SqliteLock(const QString& path);
    ~SqliteLock() { release(); }
    SqliteLock(const SqliteLock&) = delete;
    SqliteLock& operator=(const SqliteLock&) = delete;
    void release();

private:
    ::sqlite3* m_db = nullptr;
};

// Waits until a thread of this process other than the main one has woken `wakeUps` times from the
// call on, as a statement waiting on a SQLite lock does every few milliseconds; whether it did.
bool waitForAWakingThread(int wakeUps = 20, std::chrono::milliseconds deadline = std::chrono::seconds(10));

// A data-link file naming a SQLite database, as Windows writes them (UTF-16LE with BOM).
QString writeSqliteDataLink(const QTemporaryDir& dir, const QString& name, const QString& databasePath);

// The files a monitor reads, written into dir under the names its settings default to: the SQLite
// database made by `script` (transfers.db), the data-link file naming it (tramesk.udl) and the
// statement file holding `select` (query.sql).
struct MonitorFiles
{
    QString database;
    QString dataLink;
    QString statement;
};
MonitorFiles writeMonitorFiles(const QTemporaryDir& dir, const QByteArray& script, const QByteArray& select);

// Whether the whole suite is being run by the test command, which provides every real component;
// tests that need one fail instead of skipping then.
bool suiteRequiresAllComponents();

} // namespace quelvane::test
