// Checks that read the same on every engine the data layer drives; each engine gives its own
// statements and answers.
#include "data/AdoQuery.h"
#include "QueryProbe.h"
#include "support/Postgres.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <ostream>
#include <QTemporaryDir>
#include <vector>

using namespace quelvane;
using test::openAll;

namespace {

struct ColumnNamesCase
{
    const char* sql;
    QStringList names;
};

struct Engine
{
    const char* name;
    // Points the query at a database of the engine in dir; skips the test (fails it when the
    // whole suite must have every component) where the engine cannot be had.
    void (*connect)(AdoQuery& query, const QTemporaryDir& dir);
    std::vector<ColumnNamesCase> columnNames;
    // A statement that would run on well past the command timeout, the words of the error that
    // ends it, and a statement whose answer tells the same connection is still in use.
    const char* endless;
    const char* timeoutWords;
    const char* sameConnection;
};

void PrintTo(const Engine& engine, std::ostream* out)
{
    *out << engine.name;
}

void connectSqlite(AdoQuery& query, const QTemporaryDir& dir)
{
    const QString db = dir.filePath(QStringLiteral("transfers.db"));
    test::makeSqliteDatabase(db, "create table t(id integer primary key, name text);"
                                 "insert into t values(1, 'one');");
    query.setConnectionString(
        test::connectionStringFor(test::writeSqliteDataLink(dir, QStringLiteral("db.udl"), db)));
}

void connectPostgres(AdoQuery& query, const QTemporaryDir& dir)
{
    QUELVANE_REQUIRE_POSTGRES(server);
    query.setConnectionString(test::connectionStringFor(server.writeDataLink(dir, QStringLiteral("pg.udl"))));
}

const Engine Engines[] = {
    {"Sqlite",
     connectSqlite,
     {
         {"select 1 as \"\", 2 as \"\"", {"COLUMN1", "COLUMN2"}},
         {"select 1 as a, 2 as a, 3 as a", {"a", "a_1", "a_2"}},
         // Names are compared without regard to case; numbers taken by another column are skipped.
         {"select 1 as a, 2 as A, 3 as a_1", {"a", "A_2", "a_1"}},
         {"select 1 as COLUMN1, 2 as \"\"", {"COLUMN1", "COLUMN2"}},
         {"select t.id, u.id from t, t as u", {"id", "id_1"}},
     },
     "with recursive c(n) as (select 1 union all select n + 1 from c) select count(*) from c",
     "timed out",
     "select id from t"},
    {"Postgres",
     connectPostgres,
     {
         // The server names an expression "?column?".
         {"select 1, 2", {"?column?", "?column?_1"}},
         {"select 1 as a, 2 as \"A\", 3 as a", {"a", "A_1", "a_2"}},
         {"select 1 as a, 2 as a, 3 as a_1", {"a", "a_2", "a_1"}},
     },
     // Without the timeout the sleep would end after 12 s with a row and no error.
     "select pg_sleep(12)",
     "statement timeout",
     "select pg_backend_pid()"},
};

class EngineChecks : public ::testing::TestWithParam<Engine>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        GetParam().connect(query, dir);
    }

    QTemporaryDir dir;
    AdoQuery query{test::dottedFormats()};
};

} // namespace

TEST_P(EngineChecks, UnnamedAndRepeatedColumnNames)
{
    for (const ColumnNamesCase& c : GetParam().columnNames) {
        const test::Opened opened = openAll(query, QString::fromUtf8(c.sql));
        ASSERT_EQ(opened.error, QString()) << c.sql;
        EXPECT_EQ(opened.names, c.names) << c.sql;
    }
}

// The command timeout of 10 s ends what would run on; the connection stays in use.
TEST_P(EngineChecks, EndlessStatementEndsByTheTimeoutAndTheNextOpeningWorks)
{
    const test::Opened before = openAll(query, QString::fromUtf8(GetParam().sameConnection));
    ASSERT_EQ(before.error, QString());
    ASSERT_FALSE(before.rows.empty());

    const auto [error, elapsed] = test::timedError(query, QString::fromUtf8(GetParam().endless));
    EXPECT_TRUE(error.contains(QLatin1String(GetParam().timeoutWords))) << error.toStdString();
    EXPECT_GE(elapsed, 9500);
    EXPECT_LT(elapsed, 30000);

    EXPECT_TRUE(query.connected());
    const test::Opened after = openAll(query, QString::fromUtf8(GetParam().sameConnection));
    EXPECT_EQ(after.error, QString());
    EXPECT_EQ(after.rows, before.rows);
}

INSTANTIATE_TEST_SUITE_P(, EngineChecks, ::testing::ValuesIn(Engines),
                         [](const ::testing::TestParamInfo<Engine>& engine) {
                             return std::string(engine.param.name);
                         });
