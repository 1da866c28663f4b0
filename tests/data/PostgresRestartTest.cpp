#include "data/AdoQuery.h"
#include "QueryProbe.h"
#include "support/Postgres.h"

#include <gtest/gtest.h>
#include <QTemporaryDir>

using namespace quelvane;
using test::openAll;
using test::openError;

namespace {

// Stops the server for a test and makes sure it runs again afterwards, whatever the test's outcome.
class StoppedServer
{
public:
    explicit StoppedServer(const test::PostgresServer& server) : m_server(server) {}
    ~StoppedServer()
    {
        if (m_stopped)
            m_server.start();
    }
    bool stop(QString* error)
    {
        m_stopped = m_server.stop(error);
        return m_stopped;
    }
    bool start(QString* error)
    {
        const bool started = m_server.start(error);
        m_stopped = !started;
        return started;
    }

private:
    const test::PostgresServer& m_server;
    bool m_stopped = false;
};

QString backendOf(AdoQuery& query)
{
    const test::Opened opened = openAll(query, QStringLiteral("select pg_backend_pid()"));
    if (!opened.error.isEmpty() || opened.rows.size() != 1)
        return QStringLiteral("error: ") + opened.error;
    return opened.rows[0][0];
}

} // namespace

// A connection lost with its server is dropped at the failed opening and made anew at the next one.
TEST(PostgresRestart, ServerStoppedAndStartedBetweenOpenings)
{
    QUELVANE_REQUIRE_POSTGRES(server);
    QTemporaryDir dir;
    AdoQuery query(test::dottedFormats());
    query.setConnectionString(test::connectionStringFor(server.writeDataLink(dir, QStringLiteral("pg.udl"))));
    const QString first = backendOf(query);
    ASSERT_FALSE(first.startsWith(QLatin1String("error")));

    StoppedServer stopped(server);
    QString why;
    ASSERT_TRUE(stopped.stop(&why)) << why.toStdString();
    const QString error = openError(query, QStringLiteral("select 1"));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(query.connected()) << error.toStdString();
    // Still down: the next opening tries to connect and fails again.
    EXPECT_FALSE(openError(query, QStringLiteral("select 1")).isEmpty());
    EXPECT_FALSE(query.connected());

    ASSERT_TRUE(stopped.start(&why)) << why.toStdString();
    const QString second = backendOf(query);
    EXPECT_FALSE(second.startsWith(QLatin1String("error"))) << second.toStdString();
    EXPECT_NE(second, first);
    EXPECT_TRUE(query.connected());
    EXPECT_EQ(backendOf(query), second);
}

// Restarted while the query rested: the opening that finds the connection dead fails and drops it.
TEST(PostgresRestart, ServerRestartedBetweenTwoOpenings)
{
    QUELVANE_REQUIRE_POSTGRES(server);
    QTemporaryDir dir;
    AdoQuery query(test::dottedFormats());
    query.setConnectionString(test::connectionStringFor(server.writeDataLink(dir, QStringLiteral("pg.udl"))));
    const QString first = backendOf(query);
    ASSERT_FALSE(first.startsWith(QLatin1String("error")));

    StoppedServer stopped(server);
    QString why;
    ASSERT_TRUE(stopped.stop(&why)) << why.toStdString();
    ASSERT_TRUE(stopped.start(&why)) << why.toStdString();
    EXPECT_FALSE(openError(query, QStringLiteral("select 1")).isEmpty());
    EXPECT_FALSE(query.connected());
    const QString second = backendOf(query);
    EXPECT_FALSE(second.startsWith(QLatin1String("error"))) << second.toStdString();
    EXPECT_NE(second, first);
}

TEST(PostgresRestart, ServerDownAtTheFirstOpening)
{
    QUELVANE_REQUIRE_POSTGRES(server);
    QTemporaryDir dir;
    AdoQuery query(test::dottedFormats());
    query.setConnectionString(test::connectionStringFor(server.writeDataLink(dir, QStringLiteral("pg.udl"))));

    StoppedServer stopped(server);
    QString why;
    ASSERT_TRUE(stopped.stop(&why)) << why.toStdString();
    const QString error = openError(query, QStringLiteral("select 1"));
    EXPECT_TRUE(error.contains(QLatin1String("Connection refused"))) << error.toStdString();
    EXPECT_FALSE(error.contains(server.password));
    EXPECT_FALSE(query.connected());

    ASSERT_TRUE(stopped.start(&why)) << why.toStdString();
    EXPECT_FALSE(backendOf(query).startsWith(QLatin1String("error")));
    EXPECT_TRUE(query.connected());
}
