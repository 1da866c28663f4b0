#include "monitor/CycleRunner.h"

#include "support/Postgres.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QFile>

using namespace quelvane;

namespace {

std::vector<RefreshOutcome::Kind> kinds(const FinishedCycle& cycle)
{
    std::vector<RefreshOutcome::Kind> k;
    for (const RefreshOutcome& r : cycle.reports)
        k.push_back(r.kind);
    return k;
}

// A runner with every cycle it hands over, in order.
struct Runner
{
    Runner()
    {
        QObject::connect(&runner, &CycleRunner::finished,
                         [this](const FinishedCycle& cycle) { handedOver.push_back(cycle); });
    }

    // One cycle from start to hand-over.
    FinishedCycle run(const QString& sqlFile)
    {
        const std::size_t before = handedOver.size();
        EXPECT_TRUE(runner.start(sqlFile));
        EXPECT_TRUE(test::waitFor([&] { return !runner.running(); }));
        EXPECT_EQ(handedOver.size(), before + 1);
        return handedOver.empty() ? FinishedCycle() : handedOver.back();
    }

    CycleRunner runner{test::dottedFormats()};
    std::vector<FinishedCycle> handedOver;
};

QStringList rowsOf(const ResultGrid& grid)
{
    QStringList rows;
    for (int r = 0; r < grid.rowCount(); ++r)
        rows.append(grid.rowCells(r).join(QLatin1Char('|')));
    return rows;
}

class CycleRunnerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        database = dir.filePath(QStringLiteral("a.db"));
        test::makeSqliteDatabase(database, "create table t(id integer, payee text);"
                                           "insert into t values(1, 'one'), (2, 'two');");
        r.runner.setConnectionString(QStringLiteral("FILE NAME=") +
                                     test::writeSqliteDataLink(dir, QStringLiteral("a.udl"), database));
        sqlFile = dir.filePath(QStringLiteral("query.sql"));
    }

    void setStatement(const QByteArray& sql) { test::writeFile(dir, QStringLiteral("query.sql"), sql); }

    QTemporaryDir dir;
    QString database;
    QString sqlFile;
    Runner r;
};

} // namespace

// Each cycle comes back with its reports in the order they were made, and with a grid only once it
// opened a result; a cycle that opens none leaves the grid shown as it is.
TEST_F(CycleRunnerTest, HandsOverTheReportsInOrderAndTheGridOnceAResultOpened)
{
    using K = RefreshOutcome::Kind;
    const struct
    {
        const char* name;
        const char* sql; // null: no statement file
        std::vector<K> reports;
        QStringList rows; // empty: no grid handed over
    } cases[] = {
        {"no statement ever loaded", nullptr, {K::StatementNotLoaded, K::CycleFailed}, {}},
        {"rows", "select id, payee from t order by id", {K::ResultOpened}, {"id|payee", "1|one", "2|two"}},
        {"failed open", "select nothing from t", {K::CycleFailed}, {}},
        {"empty result", "select payee from t where 0", {K::ResultOpened}, {"payee"}},
        {"file gone: the last statement runs", nullptr, {K::StatementNotLoaded, K::ResultOpened}, {"payee"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.sql)
            setStatement(c.sql);
        else
            QFile::remove(sqlFile);
        const FinishedCycle cycle = r.run(sqlFile);
        EXPECT_EQ(kinds(cycle), c.reports);
        EXPECT_FALSE(cycle.error);
        if (c.rows.isEmpty()) {
            EXPECT_EQ(cycle.grid, nullptr);
            continue;
        }
        ASSERT_NE(cycle.grid, nullptr);
        EXPECT_EQ(rowsOf(*cycle.grid), c.rows);
    }
}

// A start while a cycle runs is dropped, not kept for later: the cycles handed over are the ones
// that started.
TEST_F(CycleRunnerTest, AStartWhileACycleRunsIsDropped)
{
    setStatement("select id from t");
    {
        test::SqliteLock lock(database);
        ASSERT_TRUE(r.runner.start(sqlFile));
        ASSERT_TRUE(test::waitForAWakingThread()) << "the statement did not start waiting";
        EXPECT_FALSE(r.runner.start(sqlFile));
        EXPECT_TRUE(r.runner.running());
        EXPECT_TRUE(r.handedOver.empty());
    }
    ASSERT_TRUE(test::waitFor([&] { return !r.runner.running(); }));
    ASSERT_EQ(r.handedOver.size(), 1u);
    EXPECT_EQ(kinds(r.handedOver[0]), std::vector{RefreshOutcome::ResultOpened});
    r.run(sqlFile);
    EXPECT_EQ(r.handedOver.size(), 2u);
}

// The connection string is taken by the next cycle, and the connection made from the old one goes.
TEST_F(CycleRunnerTest, TheNextCycleTakesANewConnectionString)
{
    setStatement("select * from t");
    ASSERT_EQ(rowsOf(*r.run(sqlFile).grid).size(), 3);
    const QString other = dir.filePath(QStringLiteral("b.db"));
    test::makeSqliteDatabase(other, "create table t(name text); insert into t values('b');");
    r.runner.setConnectionString(QStringLiteral("FILE NAME=") +
                                 test::writeSqliteDataLink(dir, QStringLiteral("b.udl"), other));
    const FinishedCycle cycle = r.run(sqlFile);
    ASSERT_NE(cycle.grid, nullptr);
    EXPECT_EQ(rowsOf(*cycle.grid), (QStringList{"name", "b"}));
}

// Destroying the runner inside a cycle returns at once; the cycle's thread ends when its call
// comes back, handing nothing over.
TEST_F(CycleRunnerTest, DestroyingTheRunnerAbandonsTheCycle)
{
    setStatement("select id from t");
    test::SqliteLock lock(database);
    auto runner = std::make_unique<CycleRunner>(test::dottedFormats());
    runner->setConnectionString(r.runner.connectionString());
    bool handedOver = false;
    QObject::connect(runner.get(), &CycleRunner::finished, [&] { handedOver = true; });
    ASSERT_TRUE(runner->start(sqlFile));
    ASSERT_TRUE(test::waitForAWakingThread()) << "the statement did not start waiting";
    runner.reset();
    EXPECT_EQ(CycleRunner::abandonedCycles(), 1);
    lock.release();
    EXPECT_TRUE(test::waitFor([] { return CycleRunner::abandonedCycles() == 0; }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(handedOver);
}

// A cycle that fails while filling leaves the grid partly rewritten over the last one handed over,
// which itself stays as it was: the window may still be showing it.
TEST(CycleRunnerOnPostgres, APartlyRewrittenGridStartsFromTheLastOneAndLeavesItAlone)
{
    QUELVANE_REQUIRE_POSTGRES(server);
    QTemporaryDir dir;
    Runner r;
    r.runner.setConnectionString(QStringLiteral("FILE NAME=") +
                                 server.writeDataLink(dir, QStringLiteral("pg.udl")));
    const QString sqlFile = dir.filePath(QStringLiteral("query.sql"));

    test::writeFile(dir, QStringLiteral("query.sql"),
                    "select 'old' as a, 'old' as b from generate_series(1, 3)");
    const std::shared_ptr<const ResultGrid> first = r.run(sqlFile).grid;
    ASSERT_NE(first, nullptr);
    const QStringList firstRows = rowsOf(*first);

    // '24:00:00' is a time PostgreSQL keeps but the layer cannot show.
    test::writeFile(dir, QStringLiteral("query.sql"),
                    "select v as a, case when v = 2 then cast('24:00:00' as time) else cast('10:00:00' as "
                    "time) end as b from generate_series(1, 3) v order by v");
    const FinishedCycle failed = r.run(sqlFile);
    EXPECT_EQ(kinds(failed), (std::vector{RefreshOutcome::ResultOpened, RefreshOutcome::CycleFailed}));
    ASSERT_NE(failed.grid, nullptr);
    EXPECT_EQ(rowsOf(*failed.grid), (QStringList{"a|b", "1|10:00:00", "2|old", "old|old"}));
    EXPECT_EQ(rowsOf(*first), firstRows);
}
