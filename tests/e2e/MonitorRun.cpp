/*
 * Starts copies of the program and answers questions about them from the window system, the log
 * and the database. start() adds a folder and a process at the same index, so the index given to
 * log() follows the order of the starts. mainWindow() waits for a window and yields the id that
 * shown() and minimized() take; those two, like iconIs(), look once, so a caller that expects a
 * change has to poll them.
 */
#include "MonitorRun.h"

#include "support/TestSupport.h"

#include <QFile>
#include <QStandardPaths>
#include <sqlite3.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace quelvane::e2e {

bool execSql(const QString& database, const char* sql)
{
    sqlite3* db = nullptr;
    if (sqlite3_open(database.toUtf8().constData(), &db) != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    // The monitor may hold a lock on the file at this moment; SQLite then retries for up to 5
    // seconds instead of returning SQLITE_BUSY at once.
    sqlite3_busy_timeout(db, 5000);
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return rc == SQLITE_OK;
}

bool toolsMissing(const QStringList& tools, QString& why)
{
    QStringList missing = e2e::missingTools();
    for (const QString& tool : tools)
        if (QStandardPaths::findExecutable(tool).isEmpty() && !QFile::exists(tool))
            missing << tool;
    why = QStringLiteral("missing tools: ") + missing.join(QLatin1Char(' '));
    return !missing.isEmpty();
}

FileOpens::FileOpens(const QString& path) : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
{
    if (m_fd >= 0 && inotify_add_watch(m_fd, QFile::encodeName(path).constData(), IN_OPEN) < 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

FileOpens::~FileOpens()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

int FileOpens::count()
{
    if (m_fd < 0)
        return -1;
    alignas(inotify_event) char buffer[4096];
    // The descriptor is non-blocking, so read() fails once the queue is empty and the loop ends
    // with the running total, not the opens since the last call.
    for (;;) {
        const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
        if (got <= 0)
            return m_count;
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            m_count += (event->mask & IN_OPEN) ? 1 : 0;
            // Records vary in length: a 48-byte read of three nameless 16-byte records puts `at`
            // at 0, 16 and 32.
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
}

Child& MonitorRun::start(int periodMs, const QByteArray& schema, const QString& extraSettings,
                         const QStringList& extraEnvironment)
{
    m_folders.push_back(std::make_unique<MonitorFolder>(periodMs, schema, extraSettings));
    const MonitorFolder& folder = *m_folders.back();
    QProcessEnvironment env = m_session.environment();
    // Prints never reach the machine's spooler: this one does not exist, so a print fails.
    env.insert(QStringLiteral("CUPS_SERVER"), m_session.folder() + QStringLiteral("/no-cupsd.sock"));
    // Splits at the first equals sign, so A=b=c sets A to b=c; a name already in the environment
    // is overridden.
    for (const QString& variable : extraEnvironment)
        env.insert(variable.section(QLatin1Char('='), 0, 0), variable.section(QLatin1Char('='), 1));
    m_monitors.push_back(std::make_unique<Child>(folder.program(), QStringList(), env, folder.dir.path(),
                                                 folder.dir.filePath(QStringLiteral("quelvane.log"))));
    return *m_monitors.back();
}

qulonglong MonitorRun::mainWindow(const Child& monitor) const
{
    qulonglong window = 0;
    test::waitFor([&] { return (window = m_session.windowNamed(monitor.pid(), Caption)) != 0; });
    return window;
}

QString MonitorRun::log(std::size_t i) const
{
    QFile f(m_folders.at(i)->dir.filePath(QStringLiteral("quelvane.log")));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll().right(3000)) : QString();
}

bool MonitorRun::shown(qulonglong window) const
{
    return m_session.windowInfo(window).viewable && m_session.wmState(window) == QStringLiteral("Normal");
}

bool MonitorRun::minimized(qulonglong window) const
{
    return m_session.wmState(window) == QStringLiteral("Iconic") && m_session.isManaged(window);
}

// Two docked icons give false whatever their colours, so an earlier copy's icon must be gone
// first.
bool MonitorRun::iconIs(IconColour colour) const
{
    const QList<QRect> icons = m_session.trayIcons();
    return icons.size() == 1 && m_session.iconColour(icons.first()) == colour;
}

void MonitorRun::moveMouseAway() const
{
    m_session.run(QStringLiteral("xdotool"),
                  {QStringLiteral("mousemove"), QStringLiteral("20"), QStringLiteral("700")});
}

} // namespace quelvane::e2e
