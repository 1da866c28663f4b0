#pragma once

#include "data/Database.h"
#include "platform/RegionalFormats.h"
#include "platform/SystemCalls.h"

#include <chrono>
#include <QString>
#include <QStringList>

struct sqlite3;
struct sqlite3_stmt;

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
    // The database file is gone, replaced or unreadable. A file replaced or changed by another
    // program between two commands is opened anew by the next command itself.
    bool isDead() override;

    // Called by SQLite's progress and busy handlers while a command runs.
    bool pastDeadline();

private:
    void open();
    FileStamp fileState() const;
    // Opens the file anew when it is no longer the one the connection read; fails when it is gone.
    void reopenIfReplaced();
    // Prepares the batch's next statement at `tail` and moves `tail` past it; `statement` stays
    // null where only blanks or comments were. False at the batch's end.
    bool prepareNext(const char*& tail, const char* end, sqlite3_stmt*& statement);
    // Steps a statement whose rows are not shown to its end.
    void runToEnd(sqlite3_stmt* statement);
    // Appends every row of the statement to `records`.
    void fetchRecords(sqlite3_stmt* statement, RecordSet& records);
    [[noreturn]] void fail(const QString& message);
    [[noreturn]] void failFromDatabase();

    QString m_path;
    RegionalFormats m_formats;
    QStringList m_secrets;
    sqlite3* m_db = nullptr;
    std::chrono::steady_clock::time_point m_deadline;
    bool m_timedOut = false;
    FileStamp m_file; // as the connection last saw it
    std::size_t m_lastRecordCount = 0;
    qsizetype m_lastTextLength = 0;
};

} // namespace quelvane
