// The real program on a private X desktop with a tray (Xvfb, openbox, trayer) while its refresh
// cycle is held up by the database: the window and the tray answer meanwhile, and the program
// ends at once when closed.
#include "data/AdoQuery.h"
#include "support/Postgres.h"
#include "support/TestSupport.h"
#include "support/X11Session.h"

#include <csignal>
#include <gtest/gtest.h>
#include <iostream>
#include <map>
#include <optional>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <signal.h>

namespace quelvane::e2e {
namespace {

const QString Caption = QStringLiteral("E2E: занятый цикл");
// Runs until the 10-second command timeout interrupts it.
const QByteArray EndlessStatement =
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT count(*) AS c FROM n";

// CPU time of each thread of pid other than its main one, in milliseconds.
std::map<QString, qint64> otherThreadsCpuMs(qint64 pid)
{
    std::map<QString, qint64> cpu;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile schedstat(tasks.filePath(tid + QStringLiteral("/schedstat")));
        if (tid == QString::number(pid) || !schedstat.open(QIODevice::ReadOnly))
            continue;
        cpu[tid] = schedstat.readAll().split(' ').value(0).toLongLong() / 1000000;
    }
    return cpu;
}

// Waits until a thread of pid other than the main one has spent `ms` of CPU from the call on: the
// endless statement is running on the program's query thread.
bool waitForABusyThread(qint64 pid, qint64 ms = 300)
{
    const std::map<QString, qint64> before = otherThreadsCpuMs(pid);
    return test::waitFor([&] {
        for (const auto& [tid, now] : otherThreadsCpuMs(pid))
            if (now - (before.count(tid) ? before.at(tid) : 0) >= ms)
                return true;
        return false;
    });
}

// Bytes waiting in the receive queue of the TCP socket from localPort to remotePort on 127.0.0.1,
// or -1 when there is no such socket.
qint64 receiveQueue(int localPort, int remotePort)
{
    QFile tcp(QStringLiteral("/proc/net/tcp"));
    if (!tcp.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray local = QByteArray::number(localPort, 16).toUpper().rightJustified(4, '0');
    const QByteArray remote = QByteArray::number(remotePort, 16).toUpper().rightJustified(4, '0');
    for (const QByteArray& line : tcp.readAll().split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() > 4 && f[1].endsWith(":" + local) && f[2].endsWith(":" + remote))
            return f[4].split(':').value(1).toLongLong(nullptr, 16);
    }
    return -1;
}

class BusyCycleE2E : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QStringList missing = missingTools();
        if (!missing.isEmpty()) {
            if (test::suiteRequiresAllComponents())
                FAIL() << "missing tools: " << missing.join(QLatin1Char(' ')).toStdString();
            GTEST_SKIP() << "missing tools: " << missing.join(QLatin1Char(' ')).toStdString();
        }
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(session.start()) << session.error().toStdString();
        ASSERT_TRUE(session.startTrayHost()) << session.error().toStdString();
        test::writeMonitorFiles(dir, "CREATE TABLE transfers(id INTEGER);", "SELECT id FROM transfers");
        test::writeFile(dir, QStringLiteral("quelvane.ini"),
                        QStringLiteral("[Params]\r\nCaption=%1\r\nTimer=500\r\n").arg(Caption).toUtf8());
        // The program and its window's module, as installed side by side.
        QFile::copy(QStringLiteral(E2E_PROGRAM), dir.filePath(QStringLiteral("quelvane")));
        QFile::setPermissions(dir.filePath(QStringLiteral("quelvane")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QString module = QStringLiteral(E2E_WINDOW_MODULE);
        QDir(dir.path()).mkdir(QStringLiteral("modules"));
        QFile::copy(module, dir.filePath(QStringLiteral("modules/") + QFileInfo(module).fileName()));
    }

    void TearDown() override
    {
        QFile log(dir.filePath(QStringLiteral("quelvane.log")));
        if (HasFailure() && log.open(QIODevice::ReadOnly))
            std::cerr << "--- quelvane.log\n" << log.readAll().right(2000).toStdString();
    }

    // Starts the program and waits until it has gone into the tray; the tray icon.
    QRect startIntoTray()
    {
        QProcessEnvironment env = session.environment();
        env.insert(QStringLiteral("CUPS_SERVER"), session.folder() + QStringLiteral("/no-cupsd.sock"));
        monitor = std::make_unique<Child>(dir.filePath(QStringLiteral("quelvane")), QStringList(), env,
                                          dir.path(), dir.filePath(QStringLiteral("quelvane.log")));
        EXPECT_TRUE(monitor->started());
        EXPECT_TRUE(
            test::waitFor([&] { return (window = session.windowNamed(monitor->pid(), Caption)) != 0; }));
        EXPECT_TRUE(test::waitFor([&] {
            return !session.windowInfo(window).viewable && session.trayIcons().size() == 1;
        })) << "the start did not end in the tray";
        const QList<QRect> icons = session.trayIcons();
        return icons.isEmpty() ? QRect() : icons.first();
    }

    bool shown() const
    {
        return session.windowInfo(window).viewable && session.wmState(window) == QStringLiteral("Normal");
    }

    // Clicks the tray icon; how long the window then took to be shown, or nothing past a second.
    std::optional<qint64> restoreTime(const QRect& icon)
    {
        QElapsedTimer clock;
        clock.start();
        if (!session.click(icon.center(), 1))
            return std::nullopt;
        if (!test::waitFor([&] { return shown(); }, 1000ms))
            return std::nullopt;
        return clock.elapsed();
    }

    // Closes the shown window as the window manager does (openbox: Alt+F4); whether the program
    // then ended by itself, without a crash, within two seconds.
    bool closesAtOnce()
    {
        if (!test::waitFor([&] { return session.activeWindow() == window; }) ||
            !session.key(QStringLiteral("alt+F4")))
            return false;
        const std::optional<int> exitCode = monitor->waitForExit(2s);
        return exitCode == 0;
    }

    QRect titleIcon() const
    {
        const QRect client = session.windowInfo(window).geometry;
        const int titleHeight = session.frameExtents(window).top();
        return QRect(client.left(), client.top() - titleHeight, titleHeight + 4, titleHeight);
    }

    QTemporaryDir dir;
    X11Session session;
    std::unique_ptr<Child> monitor; // stopped before the session goes
    qulonglong window = 0;
};

} // namespace

// While the endless statement runs to its deadline, a click on the tray icon brings the window
// back at once, the cycle still running; it ends red by the timeout, and closing the window
// during the next one ends the program at once.
TEST_F(BusyCycleE2E, ATrayClickDuringALongStatementRestoresWithinASecond)
{
    test::writeFile(dir, QStringLiteral("query.sql"), EndlessStatement);
    const QRect icon = startIntoTray();
    ASSERT_FALSE(icon.isEmpty());
    ASSERT_TRUE(waitForABusyThread(monitor->pid())) << "the statement did not start";

    const std::optional<qint64> restored = restoreTime(icon);
    ASSERT_TRUE(restored.has_value()) << "the window did not come back within a second";
    std::cout << "restored " << *restored << " ms after the click\n";
    session.keepScreenshot(QStringLiteral("20-restored-during-a-long-statement"));
    ASSERT_FALSE(titleIcon().isEmpty());
    EXPECT_EQ(session.iconColour(titleIcon()), IconColour::Green) << "the cycle had already ended";
    EXPECT_TRUE(test::waitFor([&] { return session.iconColour(titleIcon()) == IconColour::Red; }, 15s))
        << "the statement did not end by the timeout";

    ASSERT_TRUE(waitForABusyThread(monitor->pid())) << "the next cycle did not start";
    EXPECT_TRUE(closesAtOnce()) << "closing during a cycle did not end the program at once";
}

// A PostgreSQL backend frozen (SIGSTOP) under the program's query: the statement sent waits
// unread, and a tray click still brings the window back at once; closing then ends the program
// at once, the backend still frozen.
TEST_F(BusyCycleE2E, ATrayClickDuringAFrozenPostgresBackendRestoresWithinASecond)
{
    QUELVANE_REQUIRE_POSTGRES(server);
    // The marker finds the program's backend among those of other tests on the same server.
    const QString marker = QStringLiteral("e2e-") + QUuid::createUuid().toString(QUuid::Id128);
    server.writeDataLink(dir, QStringLiteral("tramesk.udl"));
    test::writeFile(dir, QStringLiteral("query.sql"), "SELECT 1 AS one /* " + marker.toUtf8() + " */");
    const QRect icon = startIntoTray();
    ASSERT_FALSE(icon.isEmpty());
    ASSERT_TRUE(test::waitFor([&] {
        return session.iconColour(session.trayIcons().value(0)) == IconColour::Yellow;
    })) << "the program's cycles did not reach the server";

    AdoQuery probe(test::dottedFormats());
    probe.setConnectionString(QStringLiteral("FILE NAME=") +
                              server.writeDataLink(dir, QStringLiteral("probe.udl")));
    probe.setCommandText(QStringLiteral("select pid, client_port from pg_stat_activity "
                                        "where query like '%%1%' and pid <> pg_backend_pid()")
                             .arg(marker));
    probe.setActive(true);
    ASSERT_EQ(probe.recordCount(), 1) << "the program's backend is not to be found";
    const pid_t backend = static_cast<pid_t>(probe.fieldText(0).toInt());
    const int clientPort = probe.fieldText(1).toInt();
    probe.setActive(false);
    if (::kill(backend, SIGSTOP) != 0) {
        if (test::suiteRequiresAllComponents())
            FAIL() << "cannot stop the server's backend (needs root)";
        GTEST_SKIP() << "cannot stop the server's backend (needs root)";
    }
    struct Thaw
    {
        pid_t pid;
        ~Thaw() { ::kill(pid, SIGCONT); }
    } const thaw{backend};
    ASSERT_TRUE(test::waitFor([&] { return receiveQueue(server.port, clientPort) > 0; }))
        << "no cycle sent its statement to the frozen backend";

    const std::optional<qint64> restored = restoreTime(icon);
    ASSERT_TRUE(restored.has_value()) << "the window did not come back within a second";
    std::cout << "restored " << *restored << " ms after the click\n";
    EXPECT_GT(receiveQueue(server.port, clientPort), 0) << "the statement was read after all";
    EXPECT_TRUE(closesAtOnce()) << "closing during a frozen cycle did not end the program at once";
}

} // namespace quelvane::e2e
