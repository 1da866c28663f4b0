#pragma once

#include "MonitorFolder.h"
#include "support/X11Session.h"

#include <memory>
#include <QStringList>
#include <vector>

namespace quelvane::e2e {

inline const QByteArray NoTransfers =
    "CREATE TABLE transfers(id INTEGER PRIMARY KEY, payee TEXT, amount TEXT);";

// Runs one statement on the monitor's database while the monitor reads it on its period.
bool execSql(const QString& database, const char* sql);

// Whether the tools are there; a test that lacks them fails when the whole suite runs and is
// skipped otherwise (the reason in `why`).
bool toolsMissing(const QStringList& tools, QString& why);

// Counts the times a file is opened from now on (inotify): the monitor opens its statement file
// once a cycle, so this counts its cycles.
class FileOpens
{
public:
    explicit FileOpens(const QString& path);
    ~FileOpens();
    FileOpens(const FileOpens&) = delete;
    FileOpens& operator=(const FileOpens&) = delete;
    int count(); // -1 when the file cannot be watched

private:
    int m_fd = -1;
    int m_count = 0;
};

// Copies of the program on one private desktop, each in its own folder, with what the tests
// ask of the window system about them.
class MonitorRun
{
public:
    explicit MonitorRun(X11Session& session) : m_session(session) {}

    // Starts a copy; extraEnvironment: further variables, as NAME=value.
    Child& start(int periodMs, const QByteArray& schema = NoTransfers,
                 const QString& extraSettings = QString(), const QStringList& extraEnvironment = {});
    MonitorFolder& folder(std::size_t i = 0) { return *m_folders.at(i); }
    // Its main window by the caption from the settings, 0 when none comes.
    qulonglong mainWindow(const Child& monitor) const;
    // The program's log, for a failure's message.
    QString log(std::size_t i = 0) const;

    bool shown(qulonglong window) const;
    bool minimized(qulonglong window) const;
    // The one docked icon shows this colour.
    bool iconIs(IconColour colour) const;
    void moveMouseAway() const;

private:
    X11Session& m_session;
    std::vector<std::unique_ptr<MonitorFolder>> m_folders;
    std::vector<std::unique_ptr<Child>> m_monitors; // stopped before the session goes
};

} // namespace quelvane::e2e
