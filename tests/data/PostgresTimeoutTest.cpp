#include "data/AdoQuery.h"
#include "QueryProbe.h"
#include "support/Postgres.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <signal.h>

using namespace quelvane;
using test::openAll;
using test::openError;

namespace {

class PostgresTimeout : public ::testing::Test
{
protected:
    // Connects the query to the server and gives the backend's process id; empty on failure.
    QStringList connect(const test::PostgresServer& server)
    {
        query.setConnectionString(
            test::connectionStringFor(server.writeDataLink(dir, QStringLiteral("pg.udl"))));
        return backend();
    }

    QStringList backend()
    {
        const test::Opened opened = openAll(query, QStringLiteral("select pg_backend_pid()"));
        EXPECT_EQ(opened.error, QString());
        return opened.rows.size() == 1 ? opened.rows[0] : QStringList();
    }

    // Opens the statement and gives its error text and how long the opening took.
    std::pair<QString, qint64> timedError(const QString& sql)
    {
        QElapsedTimer clock;
        clock.start();
        const QString error = openError(query, sql);
        return {error, clock.elapsed()};
    }

    QTemporaryDir dir;
    AdoQuery query{test::dottedFormats()};
};

} // namespace

// A backend that stops answering mid-command (frozen by SIGSTOP) cannot end the command by its own
// timeout, nor take a cancel: the command still ends within seconds of the deadline, the
// connection is dropped, and the next opening connects anew.
TEST_F(PostgresTimeout, FrozenBackendEndsByTheDeadlineAndTheNextOpeningConnectsAnew)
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

    const auto [error, elapsed] = timedError(QStringLiteral("select 1"));
    EXPECT_TRUE(error.startsWith(QLatin1String("The command timed out"))) << error.toStdString();
    EXPECT_GE(elapsed, 9500);
    EXPECT_LT(elapsed, 15000);
    EXPECT_FALSE(query.connected());

    ::kill(backend, SIGCONT);
    const QStringList after = this->backend();
    EXPECT_FALSE(after.isEmpty());
    EXPECT_NE(after, before);
}
