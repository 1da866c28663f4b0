#include "data/AdoQuery.h"
#include "data/OdbcEngine.h"
#include "QueryProbe.h"
#include "support/Postgres.h"

#include <chrono>
#include <gtest/gtest.h>
#include <ostream>
#include <QTemporaryDir>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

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

// What takes the connection from the query between two openings.
enum class Loss
{
    ServerDown,          // stopped, and started again only after openings that find it down
    ServerRestarted,     // stopped and started again while the query rested
    ImmediateRestart,    // shut down at once (crash shutdown) and started again
    IdleBackendEnded,    // its backend ended by the administrator while idle
    RunningBackendEnded, // its backend ended by the administrator while it runs the statement
};

struct Case
{
    const char* name;
    bool connectedBefore; // false: the server is down at the query's first opening
    Loss loss;
    const char* failureSays; // in the failed opening's error, where the text is certain
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

// A backend ended by the administrator answers "terminating connection due to administrator
// command" (57P01), not a link failure: that too is a dead connection, so only one opening fails.
const Case Cases[] = {
    {"ServerStoppedBetweenOpenings", true, Loss::ServerDown, nullptr},
    {"ServerDownAtTheFirstOpening", false, Loss::ServerDown, "Connection refused"},
    {"ServerRestartedBetweenOpenings", true, Loss::ServerRestarted, nullptr},
    {"ServerShutDownImmediatelyAndStarted", true, Loss::ImmediateRestart, nullptr},
    {"IdleBackendEndedByTheAdministrator", true, Loss::IdleBackendEnded, nullptr},
    {"RunningBackendEndedByTheAdministrator", true, Loss::RunningBackendEnded, nullptr},
};

class PostgresRestart : public ::testing::TestWithParam<std::tuple<Road, Case>>
{
protected:
    QString linkFor(const test::PostgresServer& server)
    {
        const QString name = QStringLiteral("pg.udl");
        return test::connectionStringFor(std::get<Road>(GetParam()) == Road::Odbc
                                             ? server.writeDataLink(dir, name)
                                             : server.writeLibpqDataLink(dir, name, server.password));
    }

    // Ends the backend from a second connection, once it is seen running the statement if `running`.
    static void endBackend(AdoQuery& administrator, const QString& backend, bool running)
    {
        const QString active =
            QStringLiteral("select count(*) from pg_stat_activity where pid = %1 and state = 'active'")
                .arg(backend);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (running && std::chrono::steady_clock::now() < until &&
               openAll(administrator, active).rows != std::vector<QStringList>{{"1"}}) {
        }
        EXPECT_EQ(
            openAll(administrator, QStringLiteral("select pg_terminate_backend(%1)").arg(backend)).error,
            QString());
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

INSTANTIATE_TEST_SUITE_P(Roads, PostgresRestart,
                         ::testing::Combine(::testing::Values(Road::Odbc, Road::Libpq),
                                            ::testing::ValuesIn(Cases)),
                         [](const ::testing::TestParamInfo<std::tuple<Road, Case>>& road) {
                             return std::string(std::get<Road>(road.param) == Road::Odbc ? "psqlODBC_"
                                                                                         : "libpq_") +
                                    std::get<Case>(road.param).name;
                         });

// A connection lost with its server or its backend is dropped at the opening that finds it gone, and
// made anew at the first opening the server answers again: recovery costs one failed opening.
TEST_P(PostgresRestart, TheOpeningThatFindsTheConnectionGoneDropsItAndTheNextConnectsAnew)
{
    QUELVANE_REQUIRE_POSTGRES(server);
    const Case& c = std::get<Case>(GetParam());
    const QString link = linkFor(server);
    AdoQuery query(test::dottedFormats());
    query.setConnectionString(link);
    QString first;
    if (c.connectedBefore) {
        first = backendOf(query);
        ASSERT_FALSE(first.startsWith(QLatin1String("error"))) << first.toStdString();
    }

    StoppedServer stopped(server);
    QString why;
    QString error;
    switch (c.loss) {
    case Loss::ServerDown:
    case Loss::ServerRestarted:
    case Loss::ImmediateRestart:
        ASSERT_TRUE(stopped.stop(&why, c.loss == Loss::ImmediateRestart ? QStringLiteral("immediate")
                                                                        : QStringLiteral("fast")))
            << why.toStdString();
        if (c.loss != Loss::ServerDown) {
            ASSERT_TRUE(stopped.start(&why)) << why.toStdString();
        }
        error = openError(query, QStringLiteral("select 1"));
        break;
    case Loss::IdleBackendEnded:
    case Loss::RunningBackendEnded: {
        AdoQuery administrator(test::dottedFormats());
        administrator.setConnectionString(link);
        if (c.loss == Loss::IdleBackendEnded) {
            endBackend(administrator, first, false);
            error = openError(query, QStringLiteral("select 1"));
        } else {
            std::thread ender([&] { endBackend(administrator, first, true); });
            error = openError(query, QStringLiteral("select pg_sleep(8)"));
            ender.join();
        }
        break;
    }
    }
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(query.connected()) << error.toStdString();
    EXPECT_FALSE(error.contains(server.password)) << error.toStdString();
    if (c.failureSays != nullptr) {
        EXPECT_TRUE(error.contains(QLatin1String(c.failureSays))) << error.toStdString();
    }

    if (c.loss == Loss::ServerDown) {
        // Still down: the next opening tries to connect and is refused again.
        const QString again = openError(query, QStringLiteral("select 1"));
        EXPECT_TRUE(again.contains(QLatin1String("Connection refused"))) << again.toStdString();
        EXPECT_FALSE(query.connected());
        ASSERT_TRUE(stopped.start(&why)) << why.toStdString();
    }
    const QString second = backendOf(query);
    EXPECT_FALSE(second.startsWith(QLatin1String("error"))) << second.toStdString();
    EXPECT_NE(second, first);
    EXPECT_TRUE(query.connected());
    EXPECT_EQ(backendOf(query), second) << "the connection made anew was not kept";
}

// The states that drop the connection, beside the server cases above: some drivers report an
// administrator shutdown by its state alone, without marking the connection dead.
TEST(DeadConnectionStates, LinkFailuresAndServerShutdowns)
{
    for (const char* dead : {"08001", "08003", "08S01", "57P01", "57P02", "57P03"})
        EXPECT_TRUE(sqlStateMeansDeadConnection(QString::fromLatin1(dead))) << dead;
    // A cancelled statement, a missing table or a timeout leave a healthy connection.
    for (const char* alive : {"57014", "42P01", "HYT00", "25P02"})
        EXPECT_FALSE(sqlStateMeansDeadConnection(QString::fromLatin1(alive))) << alive;
}
