#include "platform/AdoQuery.h"
#include "QueryProbe.h"
#include "support/Postgres.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <signal.h>

using namespace quelvane;
using test::openAll;
using test::openError;

TEST(PostgresTimeout, SleepLongerThanTheTimeoutEndsByItAndTheNextOpeningWorks)
{
    QUELVANE_REQUIRE_POSTGRES(server);
    QTemporaryDir dir;
    AdoQuery query(test::dottedFormats());
    query.setConnectionString(test::connectionStringFor(server.writeDataLink(dir, QStringLiteral("pg.udl"))));
    const test::Opened before = openAll(query, QStringLiteral("select pg_backend_pid()"));
    ASSERT_EQ(before.error, QString());

    QElapsedTimer clock;
    clock.start();
    const QString error = openError(query, QStringLiteral("select pg_sleep(12)"));
    const qint64 elapsed = clock.elapsed();
    // Without the timeout the sleep would end after 12 s with a row and no error.
    EXPECT_TRUE(error.contains(QLatin1String("statement timeout"))) << error.toStdString();
    EXPECT_GE(elapsed, 9500);
    EXPECT_LT(elapsed, 30000);

    EXPECT_TRUE(query.connected());
    const test::Opened after = openAll(query, QStringLiteral("select pg_backend_pid()"));
    EXPECT_EQ(after.error, QString());
    EXPECT_EQ(after.rows, before.rows);
}

// A backend that stops answering mid-command (frozen by SIGSTOP) cannot end the command by its own
// timeout, nor take a cancel: the command still ends within seconds of the deadline, the
// connection is dropped, and the next opening connects anew.
TEST(PostgresTimeout, FrozenBackendEndsByTheDeadlineAndTheNextOpeningConnectsAnew)
{
    QUELVANE_REQUIRE_POSTGRES(server);
    QTemporaryDir dir;
    AdoQuery query(test::dottedFormats());
    query.setConnectionString(test::connectionStringFor(server.writeDataLink(dir, QStringLiteral("pg.udl"))));
    const test::Opened before = openAll(query, QStringLiteral("select pg_backend_pid()"));
    ASSERT_EQ(before.error, QString());
    const pid_t backend = static_cast<pid_t>(before.rows.at(0).at(0).toInt());
    ASSERT_GT(backend, 0);
    if (::kill(backend, SIGSTOP) != 0) {
        if (test::suiteRequiresAllComponents())
            FAIL() << "cannot stop the server's backend (needs root): " << std::strerror(errno);
        GTEST_SKIP() << "cannot stop the server's backend (needs root)";
    }
    // The backend goes on whatever this test does.
    const std::unique_ptr<void, void (*)(void*)> thaw(reinterpret_cast<void*>(static_cast<std::intptr_t>(backend)),
                                                      [](void* pid) {
                                                          ::kill(static_cast<pid_t>(reinterpret_cast<std::intptr_t>(pid)),
                                                                 SIGCONT);
                                                      });

    QElapsedTimer clock;
    clock.start();
    const QString error = openError(query, QStringLiteral("select 1"));
    const qint64 elapsed = clock.elapsed();
    EXPECT_TRUE(error.startsWith(QLatin1String("The command timed out"))) << error.toStdString();
    EXPECT_GE(elapsed, 9500);
    EXPECT_LT(elapsed, 15000);
    EXPECT_FALSE(query.connected());

    ::kill(backend, SIGCONT);
    const test::Opened after = openAll(query, QStringLiteral("select pg_backend_pid()"));
    EXPECT_EQ(after.error, QString());
    EXPECT_NE(after.rows, before.rows);
}
