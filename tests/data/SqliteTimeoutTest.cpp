/*
 * Makes a query wait for a lock held by a second SQLite connection, and checks that it fails in
 * time and can be opened again afterwards.
 */
#include "data/AdoQuery.h"
#include "QueryProbe.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <QTemporaryDir>
#include <sqlite3.h>

using namespace quelvane;
using test::openAll;

namespace {

class SqliteTimeout : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        dbPath = dir.filePath(QStringLiteral("transfers.db"));
        test::makeSqliteDatabase(dbPath, "create table t(x); insert into t values(1);");
        query.setConnectionString(
            test::connectionStringFor(test::writeSqliteDataLink(dir, QStringLiteral("db.udl"), dbPath)));
    }

    // Declared before the query, so the folder is removed only after the query is destroyed.
    QTemporaryDir dir;
    QString dbPath;
    AdoQuery query{test::dottedFormats()};
};

} // namespace

// The command timeout of 10 s ends lock waits too; the connection stays usable.
TEST_F(SqliteTimeout, LockWaitEndsByTheTimeout)
{
    sqlite3* holder = nullptr;
    // The script has no commit, so the exclusive lock lasts until the commit below.
    ASSERT_EQ(sqlite3_open(dbPath.toUtf8().constData(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "begin exclusive; insert into t values(2);", nullptr, nullptr, nullptr),
              SQLITE_OK);

    const auto [error, elapsed] = test::timedError(query, QStringLiteral("select count(*) from t"));
    EXPECT_TRUE(error.contains(QLatin1String("timed out")) && error.contains(QLatin1String("locked")))
        << error.toStdString();
    // Milliseconds: half a second of slack below the timeout, and ample room above it for a slow
    // machine.
    EXPECT_GE(elapsed, 9500);
    EXPECT_LT(elapsed, 30000);

    // Ends the lock and publishes the second row, hence the count of 2.
    sqlite3_exec(holder, "commit;", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    EXPECT_EQ(openAll(query, QStringLiteral("select count(*) from t")).rows,
              std::vector<QStringList>({{"2"}}));
}
