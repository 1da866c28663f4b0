#include "monitor/RefreshCycle.h"

#include "data/AdoQuery.h"
#include "support/Postgres.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <QFile>

using namespace quelvane;

namespace {

// A SQLite database, its data-link file and a statement file in a temporary folder.
class RefreshCycleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        const QString db = dir.filePath(QStringLiteral("transfers.db"));
        test::makeSqliteDatabase(db, "create table t(ab text, abcdef text);"
                                     "insert into t values('1', '  xxxxxx ');"
                                     "insert into t values('12345678901234567890', 'y');");
        query.setConnectionString(QStringLiteral("FILE NAME=") +
                                  test::writeSqliteDataLink(dir, QStringLiteral("db.udl"), db));
        sqlFile = dir.filePath(QStringLiteral("query.sql"));
    }

    void setStatement(const QByteArray& sql) { test::writeFile(dir, QStringLiteral("query.sql"), sql); }

    std::vector<RefreshOutcome> runCycle()
    {
        std::vector<RefreshOutcome> reports;
        cycle.run(sqlFile, [&](const RefreshOutcome& o) { reports.push_back(o); });
        return reports;
    }

    QTemporaryDir dir;
    QString sqlFile;
    AdoQuery query{test::dottedFormats()};
    ResultGrid grid;
    RefreshCycle cycle{query, grid};
};

std::vector<RefreshOutcome::Kind> kinds(const std::vector<RefreshOutcome>& reports)
{
    std::vector<RefreshOutcome::Kind> k;
    for (const auto& r : reports)
        k.push_back(r.kind);
    return k;
}

// A cycle over the test PostgreSQL server, its statement file in a temporary folder.
struct PostgresCycle
{
    explicit PostgresCycle(const test::PostgresServer& server,
                           std::size_t heldBytesLimit = RefreshCycle::defaultHeldBytesLimit())
        : cycle(query, grid, heldBytesLimit)
    {
        query.setConnectionString(QStringLiteral("FILE NAME=") +
                                  server.writeDataLink(dir, QStringLiteral("pg.udl")));
    }

    std::vector<RefreshOutcome> run(const QByteArray& sql)
    {
        test::writeFile(dir, QStringLiteral("query.sql"), sql);
        std::vector<RefreshOutcome> reports;
        cycle.run(dir.filePath(QStringLiteral("query.sql")),
                  [&](const RefreshOutcome& o) { reports.push_back(o); });
        return reports;
    }

    QTemporaryDir dir;
    AdoQuery query{test::dottedFormats()};
    ResultGrid grid;
    RefreshCycle cycle;
};

} // namespace

TEST_F(RefreshCycleTest, FillsHeaderRowsAndFittedWidths)
{
    setStatement("select ab, abcdef from t order by rowid");
    const auto reports = runCycle();
    ASSERT_EQ(kinds(reports), std::vector{RefreshOutcome::ResultOpened});
    EXPECT_EQ(reports[0].recordCount, 2);
    ASSERT_EQ(grid.colCount(), 2);
    ASSERT_EQ(grid.rowCount(), 3);
    EXPECT_EQ(grid.rowCells(0), QStringList({"ab", "abcdef"}));
    // The cell keeps its blanks; its trimmed length (6) does not widen the 6-character header.
    EXPECT_EQ(grid.cell(1, 1), QStringLiteral("  xxxxxx "));
    EXPECT_EQ(grid.colWidth(1), 8 * 6 + 10);
    // A 20-character value widens a 2-character column.
    EXPECT_EQ(grid.colWidth(0), 8 * 20 + 10);
    EXPECT_FALSE(query.active());
}

// Each cycle's records replace the previous ones whole, whatever the shapes of the two: no cell of
// a longer or wider result is left behind, and a NULL stays apart from an empty text.
TEST_F(RefreshCycleTest, EachCycleReplacesTheWholeGridAndTellsNullFromEmpty)
{
    struct Case
    {
        const char* sql;
        std::vector<QStringList> rows; // the header first; "<NULL>" for a NULL
    };
    const QString null = QStringLiteral("<NULL>");
    const std::vector<Case> cases = {
        {"select ab, abcdef from t order by rowid",
         {{"ab", "abcdef"}, {"1", "  xxxxxx "}, {"12345678901234567890", "y"}}},
        {"select '' as e, null as n, ab from t order by rowid",
         {{"e", "n", "ab"}, {"", null, "1"}, {"", null, "12345678901234567890"}}},
        {"select null as n where 0", {{"n"}}},
        {"select 'z' as one, null as two", {{"one", "two"}, {"z", null}}},
    };
    for (const Case& c : cases) {
        setStatement(c.sql);
        ASSERT_EQ(kinds(runCycle()), std::vector{RefreshOutcome::ResultOpened}) << c.sql;
        ASSERT_EQ(grid.rowCount(), static_cast<int>(c.rows.size())) << c.sql;
        ASSERT_EQ(grid.colCount(), c.rows[0].size()) << c.sql;
        for (int r = 0; r < grid.rowCount(); ++r) {
            QStringList shown;
            for (int col = 0; col < grid.colCount(); ++col)
                shown.append(grid.isNull(col, r) ? null : grid.cell(col, r).toString());
            EXPECT_EQ(shown, c.rows[static_cast<std::size_t>(r)]) << c.sql << ", row " << r;
        }
    }
}

TEST_F(RefreshCycleTest, EmptyResultLeavesOnlyTheHeaderAndWidthsFromNames)
{
    setStatement("select ab, abcdef from t where 0");
    const auto reports = runCycle();
    ASSERT_EQ(kinds(reports), std::vector{RefreshOutcome::ResultOpened});
    EXPECT_EQ(reports[0].recordCount, 0);
    EXPECT_EQ(grid.rowCount(), 1);
    EXPECT_EQ(grid.colWidth(0), 26);
    EXPECT_EQ(grid.colWidth(1), 58);
}

TEST_F(RefreshCycleTest, FailedOpenKeepsThePreviousGrid)
{
    setStatement("select ab from t order by rowid");
    runCycle();
    const QStringList before = grid.rowCells(1);
    setStatement("select no_such_column from t");
    const auto reports = runCycle();
    ASSERT_EQ(kinds(reports), std::vector{RefreshOutcome::CycleFailed});
    EXPECT_FALSE(reports[0].message.isEmpty());
    EXPECT_EQ(grid.rowCount(), 3);
    EXPECT_EQ(grid.rowCells(1), before);
    EXPECT_FALSE(query.active());
}

TEST_F(RefreshCycleTest, VanishedStatementFileKeepsRunningThePreviousStatement)
{
    setStatement("select ab from t");
    runCycle();
    ASSERT_TRUE(QFile::remove(sqlFile));
    const auto reports = runCycle();
    EXPECT_EQ(kinds(reports),
              (std::vector{RefreshOutcome::StatementNotLoaded, RefreshOutcome::ResultOpened}));
    EXPECT_EQ(reports[1].recordCount, 2);
}

TEST_F(RefreshCycleTest, StatementThatNeverLoadedFailsBothBlocks)
{
    for (const QString& name : {QString(), dir.filePath(QStringLiteral("missing.sql"))}) {
        std::vector<RefreshOutcome> reports;
        cycle.run(name, [&](const RefreshOutcome& o) { reports.push_back(o); });
        EXPECT_EQ(kinds(reports),
                  (std::vector{RefreshOutcome::StatementNotLoaded, RefreshOutcome::CycleFailed}))
            << name.toStdString();
        EXPECT_EQ(grid.colCount(), 2); // untouched
    }
}

TEST_F(RefreshCycleTest, ColonOutsideQuotesFailsTheCycle)
{
    for (const char* sql : {"select ab from t where ab = :id", "select ab from t -- note: a colon"}) {
        setStatement(sql);
        EXPECT_EQ(kinds(runCycle()), std::vector{RefreshOutcome::CycleFailed}) << sql;
    }
}

// A value that cannot be read stops the cycle where it is: the rows before it are new, the rest
// keep the previous cycle's texts.
TEST(RefreshCycleOnPostgres, UnreadableValueLeavesTheGridPartlyRewritten)
{
    QUELVANE_REQUIRE_POSTGRES(server);
    PostgresCycle pg(server);
    const ResultGrid& grid = pg.grid;
    auto run = [&](const QByteArray& sql) { return kinds(pg.run(sql)); };

    ASSERT_EQ(run("select 'old' as a, 'old' as b from generate_series(1, 3)"),
              std::vector{RefreshOutcome::ResultOpened});
    // '24:00:00' is a time PostgreSQL keeps but the layer cannot show.
    EXPECT_EQ(run("select v as a, case when v = 2 then cast('24:00:00' as time) else cast('10:00:00' as "
                  "time) end as b "
                  "from generate_series(1, 3) v order by v"),
              (std::vector{RefreshOutcome::ResultOpened, RefreshOutcome::CycleFailed}));
    EXPECT_EQ(grid.cell(0, 1), QStringLiteral("1"));
    EXPECT_NE(grid.cell(1, 1), QStringLiteral("old"));
    EXPECT_EQ(grid.cell(0, 2), QStringLiteral("2"));
    EXPECT_EQ(grid.cell(1, 2), QStringLiteral("old"));
    EXPECT_EQ(grid.rowCells(3), QStringList({QStringLiteral("old"), QStringLiteral("old")}));
    EXPECT_FALSE(pg.query.active());
}

// A result past the cycle's limit fails the cycle with a message instead of taking the machine's
// memory; the grid keeps what it showed and the next cycle runs on the same connection.
TEST_F(RefreshCycleTest, ResultPastTheLimitFailsTheCycleAndKeepsTheGrid)
{
    RefreshCycle limited{query, grid, 64 * 1024};
    const auto run = [&](const QByteArray& sql) {
        setStatement(sql);
        std::vector<RefreshOutcome> reports;
        limited.run(sqlFile, [&](const RefreshOutcome& o) { reports.push_back(o); });
        return reports;
    };
    ASSERT_EQ(kinds(run("select ab from t order by rowid")), std::vector{RefreshOutcome::ResultOpened});
    const auto large = run("with recursive n(i) as (select 1 union all select i + 1 from n where i < 5000) "
                           "select i, 'value ' || i from n");
    ASSERT_EQ(kinds(large), std::vector{RefreshOutcome::CycleFailed});
    EXPECT_EQ(large[0].message, RecordSet::tooLargeText(64 * 1024));
    EXPECT_EQ(grid.rowCount(), 3);
    EXPECT_EQ(grid.cell(0, 2), QStringLiteral("12345678901234567890"));
    // Under the limit: 500 rows of two short cells, about 40 KiB.
    const auto fits = run("with recursive n(i) as (select 1 union all select i + 1 from n where i < 500) "
                          "select i, 'value ' || i from n");
    ASSERT_EQ(kinds(fits), std::vector{RefreshOutcome::ResultOpened});
    EXPECT_EQ(grid.rowCount(), 501);
}

TEST(RefreshCycleOnPostgres, ResultPastTheLimitFailsTheCycleAndTheConnectionStays)
{
    QUELVANE_REQUIRE_POSTGRES(server);
    PostgresCycle pg(server, 64 * 1024);
    const auto large = pg.run("select n, 'value ' || n from generate_series(1, 5000) as n");
    ASSERT_EQ(kinds(large), std::vector{RefreshOutcome::CycleFailed});
    EXPECT_EQ(large[0].message, RecordSet::tooLargeText(64 * 1024));
    EXPECT_TRUE(pg.query.connected());
    EXPECT_EQ(kinds(pg.run("select 1")), std::vector{RefreshOutcome::ResultOpened});
}
