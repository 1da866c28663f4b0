#include "data/AdoQuery.h"
#include "QueryProbe.h"
#include "support/OdbcDrivers.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <QTemporaryDir>

using namespace quelvane;
using test::openAll;

namespace {

// Runs statements that would go on far longer than the command timeout; each must end by it,
// with the timeout's own failure, and the next opening must work.
void expectEachEndsByTheTimeout(AdoQuery& query, const QStringList& statements)
{
    for (const QString& sql : statements) {
        const auto [error, elapsed] = test::timedError(query, sql);
        EXPECT_TRUE(error.startsWith(QLatin1String("The command timed out")))
            << sql.toStdString() << ": " << error.toStdString();
        EXPECT_GE(elapsed, 9500) << sql.toStdString();
        EXPECT_LT(elapsed, 14000) << sql.toStdString();
        EXPECT_EQ(openAll(query, QStringLiteral("SELECT 7")).rows, std::vector<QStringList>({{"7"}}))
            << sql.toStdString();
    }
}

} // namespace

// The driver refuses the timeout attribute (01S02); the deadline holds all the same.
TEST(OdbcTimeout, MariaDbStatementsEndByTheTimeout)
{
    QUELVANE_REQUIRE_MARIADB(server);
    QTemporaryDir dir;
    AdoQuery query(test::dottedFormats());
    query.setConnectionString(test::connectionStringFor(server.writeDataLink(dir, QStringLiteral("my.udl"))));
    expectEachEndsByTheTimeout(query, {QStringLiteral("SELECT SLEEP(15)"),
                                       QStringLiteral("SELECT BENCHMARK(2000000000, MD5('x'))")});
}

TEST(OdbcTimeout, SqliteOdbcStatementEndsByTheTimeout)
{
    QUELVANE_REQUIRE_SQLITE_ODBC(driver);
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("t.db"));
    test::makeSqliteDatabase(db, "create table t(x); insert into t values(1);");
    AdoQuery query(test::dottedFormats());
    query.setConnectionString(
        test::connectionStringFor(test::writeSqliteOdbcDataLink(dir, QStringLiteral("s.udl"), driver, db)));
    ASSERT_EQ(openAll(query, QStringLiteral("select x from t")).rows, std::vector<QStringList>({{"1"}}));
    expectEachEndsByTheTimeout(
        query,
        {QStringLiteral(
            "with recursive c(n) as (select 1 union all select n + 1 from c) select count(*) from c")});
}
