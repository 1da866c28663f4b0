#include "data/AdoQuery.h"
#include "QueryProbe.h"
#include "support/Postgres.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <QTemporaryDir>
#include <signal.h>

using namespace quelvane;
using test::openAll;

namespace {

// psqlODBC through unixODBC, or libpq (Provider=PostgreSQL).
enum class Road
{
    Odbc,
    Libpq
};

class PostgresTimeout : public ::testing::TestWithParam<Road>
{
protected:
    // Connects the query to the server and gives the backend's process id; empty on failure.
    QStringList connect(const test::PostgresServer& server)
    {
        const QString name = QStringLiteral("pg.udl");
        query.setConnectionString(test::connectionStringFor(
            GetParam() == Road::Odbc ? server.writeDataLink(dir, name)
                                     : server.writeLibpqDataLink(dir, name, server.password)));
        return backend();
    }

    QStringList backend()
    {
        const test::Opened opened = openAll(query, QStringLiteral("select pg_backend_pid()"));
        EXPECT_EQ(opened.error, QString());
        return opened.rows.size() == 1 ? opened.rows[0] : QStringList();
    }

    QTemporaryDir dir;
    AdoQuery query{test::dottedFormats()};
};

} // namespace

INSTANTIATE_TEST_SUITE_P(Roads, PostgresTimeout, ::testing::Values(Road::Odbc, Road::Libpq),
                         [](const ::testing::TestParamInfo<Road>& road) {
                             return road.param == Road::Odbc ? "psqlODBC" : "libpq";
                         });

// A statement past the timeout is cancelled at the deadline; the connection stays and the server
// has ended the statement.
TEST_P(PostgresTimeout, SleepPastTheTimeoutIsCancelledAndTheConnectionKept)
{
    QUELVANE_REQUIRE_POSTGRES(server);
    const QStringList before = connect(server);
    ASSERT_FALSE(before.isEmpty());
    query.setCommandTimeout(std::chrono::seconds(2));
    const auto [error, elapsed] =
        test::timedError(query, QStringLiteral("select 1 as a; select pg_sleep(30)"));
    // psqlODBC has the server keep the time (its statement_timeout, 57014); libpq's road cancels.
    EXPECT_TRUE(error.startsWith(QLatin1String("The command timed out")) ||
                error.contains(QLatin1String("SQLSTATE 57014")))
        << error.toStdString();
    EXPECT_GE(elapsed, 1900);
    EXPECT_LT(elapsed, 6000);
    EXPECT_TRUE(query.connected());
    EXPECT_EQ(backend(), before);
    EXPECT_EQ(
        openAll(query, QStringLiteral("select count(*) from pg_stat_activity where query like "
                                      "'%pg_sleep(30)%' and state = 'active' and pid <> pg_backend_pid()"))
            .rows,
        std::vector<QStringList>({{"0"}}));
}

// A backend that stops answering mid-command (frozen by SIGSTOP) cannot end the command by its own
// timeout, nor take a cancel: the command still ends within seconds of the deadline, the
// connection is dropped, and the next opening connects anew.
TEST_P(PostgresTimeout, FrozenBackendEndsByTheDeadlineAndTheNextOpeningConnectsAnew)
{
    QUELVANE_REQUIRE_POSTGRES(server);
    const QStringList before = connect(server);
    ASSERT_FALSE(before.isEmpty());
    const pid_t backend = static_cast<pid_t>(before[0].toInt());
    ASSERT_GT(backend, 0);
    if (::kill(backend, SIGSTOP) != 0) {
        if (test::suiteRequiresAllComponents())
            FAIL() << "cannot stop the server's backend (needs root): " << std::strerror(errno);
        GTEST_SKIP() << "cannot stop the server's backend (needs root)";
    }
    // The backend goes on whatever this test does.
    struct Thaw
    {
        pid_t pid;
        ~Thaw() { ::kill(pid, SIGCONT); }
    } const thaw{backend};

    const auto [error, elapsed] = test::timedError(query, QStringLiteral("select 1"));
    EXPECT_TRUE(error.startsWith(QLatin1String("The command timed out"))) << error.toStdString();
    EXPECT_GE(elapsed, 9500);
    EXPECT_LT(elapsed, 15000);
    EXPECT_FALSE(query.connected());

    ::kill(backend, SIGCONT);
    const QStringList after = this->backend();
    EXPECT_FALSE(after.isEmpty());
    EXPECT_NE(after, before);
}
