#include "data/AdoQuery.h"
#include "data/OdbcEngine.h"
#include "QueryProbe.h"
#include "support/Postgres.h"

#include <chrono>
#include <gtest/gtest.h>
#include <QTemporaryDir>
#include <thread>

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
    bool stop(QString* error, const QString& mode = QStringLiteral("fast"))
    {
        m_stopped = m_server.stop(error, mode);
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

// psqlODBC through unixODBC, or libpq (Provider=PostgreSQL).
enum class Road
{
    Odbc,
    Libpq
};

class PostgresRestart : public ::testing::TestWithParam<Road>
{
protected:
    QString linkFor(const test::PostgresServer& server)
    {
        const QString name = QStringLiteral("pg.udl");
        return test::connectionStringFor(GetParam() == Road::Odbc
                                             ? server.writeDataLink(dir, name)
                                             : server.writeLibpqDataLink(dir, name, server.password));
    }
    QTemporaryDir dir;
};

QString backendOf(AdoQuery& query)
{
    const test::Opened opened = openAll(query, QStringLiteral("select pg_backend_pid()"));
    if (!opened.error.isEmpty() || opened.rows.size() != 1)
        return QStringLiteral("error: ") + opened.error;
    return opened.rows[0][0];
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Roads, PostgresRestart, ::testing::Values(Road::Odbc, Road::Libpq),
                         [](const ::testing::TestParamInfo<Road>& road) {
                             return road.param == Road::Odbc ? "psqlODBC" : "libpq";
                         });

// A connection lost with its server is dropped at the failed opening and made anew at the next one.
TEST_P(PostgresRestart, ServerStoppedAndStartedBetweenOpenings)
{
    QUELVANE_REQUIRE_POSTGRES(server);
    AdoQuery query(test::dottedFormats());
    query.setConnectionString(linkFor(server));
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
TEST_P(PostgresRestart, ServerRestartedBetweenTwoOpenings)
{
    QUELVANE_REQUIRE_POSTGRES(server);
    AdoQuery query(test::dottedFormats());
    query.setConnectionString(linkFor(server));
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

// A backend ended by the administrator answers "terminating connection due to administrator
// command" (57P01), not a link failure: that too is a dead connection, so only one opening fails,
// whether the backend was ended while idle or while running the statement, or the whole server was
// shut down at once.
TEST_P(PostgresRestart, AdministratorShutdownCostsOneFailedOpening)
{
    QUELVANE_REQUIRE_POSTGRES(server);
    const QString link = linkFor(server);
    AdoQuery query(test::dottedFormats());
    query.setConnectionString(link);
    AdoQuery administrator(test::dottedFormats());
    administrator.setConnectionString(link);
    const auto terminate = [&](const QString& backend) {
        return openAll(administrator, QStringLiteral("select pg_terminate_backend(%1)").arg(backend)).error;
    };

    for (const char* shutdown : {"idle backend ended", "running backend ended", "immediate shutdown"}) {
        SCOPED_TRACE(shutdown);
        const QString first = backendOf(query);
        ASSERT_FALSE(first.startsWith(QLatin1String("error"))) << first.toStdString();
        StoppedServer stopped(server);
        QString why;
        QString error;
        if (shutdown[0] == 'i' && shutdown[1] == 'd') {
            ASSERT_EQ(terminate(first), QString());
            error = openError(query, QStringLiteral("select 1"));
        } else if (shutdown[0] == 'r') {
            std::thread ender([&] {
                const QString running =
                    QStringLiteral(
                        "select count(*) from pg_stat_activity where pid = %1 and state = 'active'")
                        .arg(first);
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (std::chrono::steady_clock::now() < until &&
                       openAll(administrator, running).rows != std::vector<QStringList>{{"1"}}) {
                }
                terminate(first);
            });
            error = openError(query, QStringLiteral("select pg_sleep(8)"));
            ender.join();
        } else {
            ASSERT_TRUE(stopped.stop(&why, QStringLiteral("immediate"))) << why.toStdString();
            ASSERT_TRUE(stopped.start(&why)) << why.toStdString();
            error = openError(query, QStringLiteral("select 1"));
        }
        EXPECT_FALSE(error.isEmpty());
        EXPECT_FALSE(query.connected()) << error.toStdString();
        const QString second = backendOf(query);
        EXPECT_FALSE(second.startsWith(QLatin1String("error"))) << second.toStdString();
        EXPECT_NE(second, first);
    }
}

TEST_P(PostgresRestart, ServerDownAtTheFirstOpening)
{
    QUELVANE_REQUIRE_POSTGRES(server);
    AdoQuery query(test::dottedFormats());
    query.setConnectionString(linkFor(server));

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

// The states that drop the connection, beside the server tests above: some drivers report an
// administrator shutdown by its state alone, without marking the connection dead.
TEST(DeadConnectionStates, LinkFailuresAndServerShutdowns)
{
    for (const char* dead : {"08001", "08003", "08S01", "57P01", "57P02", "57P03"})
        EXPECT_TRUE(sqlStateMeansDeadConnection(QString::fromLatin1(dead))) << dead;
    // A cancelled statement, a missing table or a timeout leave a healthy connection.
    for (const char* alive : {"57014", "42P01", "HYT00", "25P02"})
        EXPECT_FALSE(sqlStateMeansDeadConnection(QString::fromLatin1(alive))) << alive;
}
