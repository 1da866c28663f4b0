#include "data/AdoQuery.h"
#include "QueryProbe.h"
#include "support/Postgres.h"

#include <gtest/gtest.h>
#include <QElapsedTimer>
#include <QTemporaryDir>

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
