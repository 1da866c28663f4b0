#pragma once

#include "platform/Database.h"
#include "platform/RegionalFormats.h"

#include <chrono>
#include <QString>
#include <QStringList>

struct sqlite3;

namespace quelvane {

// A connection to an existing SQLite database file, opened read-write and never created.
class SqliteConnection final : public Connection
{
public:
    // Throws Error when the file cannot be opened.
    SqliteConnection(const QString& path, RegionalFormats formats, QStringList secrets);
    ~SqliteConnection() override;
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    using Connection::execute;
    RecordSet execute(const QString& statement, std::chrono::seconds timeout, const FetchPlan& plan) override;
    // The database file is gone, replaced or unreadable.
    bool isDead() override;

    // Called by SQLite's progress and busy handlers while a command runs.
    bool pastDeadline();

private:
    [[noreturn]] void fail(const QString& message);
    [[noreturn]] void failFromDatabase();
    bool fileStillOurs() const;

    QString m_path;
    RegionalFormats m_formats;
    QStringList m_secrets;
    sqlite3* m_db = nullptr;
    std::chrono::steady_clock::time_point m_deadline;
    bool m_timedOut = false;
    unsigned long long m_fileId[2] = {0, 0};
    std::size_t m_lastRecordCount = 0;
    qsizetype m_lastTextLength = 0;
};

} // namespace quelvane
