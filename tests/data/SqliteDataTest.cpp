#include "data/AdoQuery.h"
#include "QueryProbe.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace quelvane;
using test::openAll;
using test::openError;

namespace {

class SqliteData : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        dbPath = dir.filePath(QStringLiteral("transfers.db"));
        test::makeSqliteDatabase(dbPath, "create table t(id integer primary key, name text);"
                                         "insert into t values(1, 'one');");
        udlPath = test::writeSqliteDataLink(dir, QStringLiteral("db.udl"), dbPath);
        query.setConnectionString(test::connectionStringFor(udlPath));
    }

    QString countOfT()
    {
        const test::Opened opened = openAll(query, QStringLiteral("select count(*) from t"));
        return opened.rows.size() == 1 ? opened.rows[0][0] : opened.error;
    }

    QTemporaryDir dir;
    QString dbPath;
    QString udlPath;
    AdoQuery query{test::dottedFormats()};
};

} // namespace

TEST_F(SqliteData, ValueTextsOfDeclaredTypes)
{
    struct Case
    {
        const char* type;
        const char* stored; // SQL literal
        const char* dotted;
        const char* comma;
    };
    const Case cases[] = {
        {"numeric(10,2)", "1.5", "1.5", "1,5"},
        {"numeric(10,2)", "'12.50'", "12.5", "12,5"},
        {"decimal(12,5)", "12.34567", "12.3457", "12,3457"},
        {"decimal(12,5)", "-0.00004", "0", "0"},
        {"numeric", "123", "123", "123"},
        {"numeric(5)", "42", "42", "42"},
        {"money", "1234567.125", "1234567.125", "1234567,125"},
        {"double", "1e15", "1E15", "1E15"},
        {"double", "1.5e-5", "1.5E-5", "1,5E-5"},
        {"double", "123456.789", "123456.789", "123456,789"},
        {"double", "1.0/3", "0.333333333333333", "0,333333333333333"},
        {"double", "999999999999999", "999999999999999", "999999999999999"},
        {"double", "9e999", "INF", "INF"},
        {"double", "-9e999", "-INF", "-INF"},
        {"real", "-2.25", "-2.25", "-2,25"},
        {"float", "0.0001", "0.0001", "0,0001"},
        {"timestamp", "'2026-03-04 00:00:00'", "04.03.2026", "2026/03/04"},
        {"datetime", "'2026-03-04 05:06:07'", "04.03.2026 05:06:07", "2026/03/04 05.06.07"},
        {"datetime", "'2026-03-04T23:59:58.750'", "04.03.2026 23:59:58", "2026/03/04 23.59.58"},
        {"date", "'2026-03-04'", "04.03.2026", "2026/03/04"},
        {"time", "'05:06:07'", "05:06:07", "05.06.07"},
        {"time", "'00:00'", "00:00:00", "00.00.00"},
        // Texts that are no date are shown as they are stored.
        {"date", "'2026-02-30'", "2026-02-30", "2026-02-30"},
        {"date", "'soon'", "soon", "soon"},
        {"boolean", "1", "True", "True"},
        {"boolean", "0", "False", "False"},
        {"bigint", "9223372036854775807", "9223372036854775807", "9223372036854775807"},
        {"integer", "-5", "-5", "-5"},
        {"text", "'a b, \"c\" ''d'''", "a b, \"c\" 'd'", "a b, \"c\" 'd'"},
        {"varchar(10)", "'  x  '", "  x  ", "  x  "},
        {"text", "'Привет'", "Привет", "Привет"},
        // Bytes are never read as text.
        {"blob", "x'414243'", "error: Unsupported field type (BLOB) in field v",
         "error: Unsupported field type (BLOB) in field v"},
        {"text", "x'00ff'", "error: Unsupported field type (TEXT) in field v",
         "error: Unsupported field type (TEXT) in field v"},
        {"blob", "NULL", "", ""},
        {"date", "'0024-03-05'", "05.03.0024", "0024/03/05"},
        {"datetime", "'0999-12-31 10:00:00'", "31.12.0999 10:00:00", "0999/12/31 10.00.00"},
        {"text", "NULL", "", ""},
        {"numeric(10,2)", "NULL", "", ""},
        {"datetime", "NULL", "", ""},
        {"boolean", "NULL", "", ""},
    };

    QByteArray script;
    for (std::size_t i = 0; i < std::size(cases); ++i)
        script += QStringLiteral("create table c%1(v %2); insert into c%1 values(%3);")
                      .arg(i)
                      .arg(QString::fromUtf8(cases[i].type), QString::fromUtf8(cases[i].stored))
                      .toUtf8();
    test::makeSqliteDatabase(dbPath, script);

    AdoQuery comma(test::commaFormats());
    comma.setConnectionString(test::connectionStringFor(udlPath));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const QString sql = QStringLiteral("select v from c%1").arg(i);
        for (auto [q, expected] : {std::pair{&query, c.dotted}, std::pair{&comma, c.comma}}) {
            const test::Opened opened = openAll(*q, sql);
            if (!opened.error.isEmpty()) {
                EXPECT_EQ(QStringLiteral("error: ") + opened.error, QString::fromUtf8(expected))
                    << c.type << " " << c.stored;
                continue;
            }
            ASSERT_EQ(opened.rows.size(), 1u) << c.type << " " << c.stored;
            EXPECT_EQ(opened.rows[0][0], QString::fromUtf8(expected)) << c.type << " " << c.stored;
        }
    }
}

TEST_F(SqliteData, ValueTextsOfExpressions)
{
    const test::Opened opened =
        openAll(query, QStringLiteral("select 2, -1.5, 1e15, 1.5e-5, 'x', NULL, 0.0/0"));
    ASSERT_EQ(opened.error, QString());
    ASSERT_EQ(opened.rows.size(), 1u);
    // SQLite has no NaN: 0.0/0 is NULL.
    EXPECT_EQ(opened.rows[0], QStringList({"2", "-1.5", "1E15", "1.5E-5", "x", "", ""}));
    // A blob's bytes are never read as text.
    EXPECT_EQ(openError(query, QStringLiteral("select x'00ff' as b")),
              "Unsupported field type (BLOB) in field b");
}

TEST_F(SqliteData, StatementsAndNamesBeyondAscii)
{
    test::makeSqliteDatabase(dbPath, "create table p(\"Имя\" text, v integer);"
                                     "insert into p values('Иван', 7); insert into p values('Пётр', 8);");
    const std::vector<test::ExpectedOpening> cases = {
        {"SELECT v FROM p WHERE \"Имя\" = 'Иван'", {"v"}, {{"7"}}},
        {"SELECT 'Ж' AS \"Сумма\", 'x' AS \"é\"", {"Сумма", "é"}, {{"Ж", "x"}}},
        {"SELECT \"Имя\", v AS \"Сумма перевода\" FROM p ORDER BY v",
         {"Имя", "Сумма перевода"},
         {{"Иван", "7"}, {"Пётр", "8"}}},
    };
    test::expectOpens(query, cases);
}

TEST_F(SqliteData, TextsAreReadAsUtf8WithBrokenBytesReplaced)
{
    // Stored bytes as SQLite keeps them, well-formed or not, all in one row: a broken sequence at
    // the end of one cell must not reach into the next.
    const char* const stored[] = {
        "d098d0b2d0b0d0bdd0bed0b2", // Cyrillic
        "e282ac41efbfbf",           // three-byte characters, a noncharacter among them
        "f09f988041",               // a character beyond the 16-bit range
        "efbbbf78",                 // a leading byte order mark
        "78efbbbf",                 // one further in
        "c3",                       // cut short at the end
        "41c3",
        "e282",
        "c080",
        "e080af",
        "eda080",
        "ff41",
        "80",
        "f4908080",
        "41c241",
        "e0a080df",
        "",
    };
    QStringList columns;
    for (const char* hex : stored)
        columns.append(QStringLiteral("CAST(x'%1' AS TEXT)").arg(QLatin1String(hex)));
    const test::Opened opened = openAll(query, QStringLiteral("select ") + columns.join(QLatin1Char(',')));
    ASSERT_EQ(opened.error, QString());
    ASSERT_EQ(opened.rows.size(), 1u);
    ASSERT_EQ(opened.rows[0].size(), static_cast<qsizetype>(std::size(stored)));
    for (std::size_t i = 0; i < std::size(stored); ++i)
        EXPECT_EQ(opened.rows[0][static_cast<qsizetype>(i)],
                  QString::fromUtf8(QByteArray::fromHex(stored[i])))
            << stored[i];
    EXPECT_EQ(opened.rows[0][0], QString::fromUtf8("Иванов"));
    EXPECT_EQ(opened.rows[0][2], QString::fromUtf8("😀A"));
    EXPECT_EQ(opened.rows[0][3], QStringLiteral("x"));
    EXPECT_EQ(opened.rows[0][5], QString(QChar(QChar::ReplacementCharacter)));
}

TEST_F(SqliteData, RecordCountCursorAndPositions)
{
    test::makeSqliteDatabase(dbPath, "insert into t values(2, 'two'); insert into t values(3, 'three');");
    const test::Opened opened = openAll(query, QStringLiteral("select id, name from t order by id"));
    ASSERT_EQ(opened.error, QString());
    EXPECT_EQ(opened.names, QStringList({"id", "name"}));
    ASSERT_EQ(opened.rows.size(), 3u);
    EXPECT_EQ(opened.rows[2], QStringList({"3", "three"}));
    EXPECT_EQ(opened.positions, std::vector<int>({1, 2, 3}));
    EXPECT_FALSE(query.active());
}

TEST_F(SqliteData, BatchShowsItsFirstOpenResultSet)
{
    // The first statement's result set is open even without rows.
    test::Opened opened = openAll(query, QStringLiteral("select id from t where 0;\r\nselect 2 as y;\r\n"));
    ASSERT_EQ(opened.error, QString());
    EXPECT_EQ(opened.names, QStringList({"id"}));
    EXPECT_TRUE(opened.rows.empty());

    // Statements without a result set run first, then the first result set is shown.
    opened = openAll(query, QStringLiteral("insert into t values(2, 'two');\r\n"
                                           "update t set name = 'TWO' where id = 2;\r\n"
                                           "select name from t where id = 2;\r\nselect 3;\r\n"));
    ASSERT_EQ(opened.error, QString());
    ASSERT_EQ(opened.rows.size(), 1u);
    EXPECT_EQ(opened.rows[0], QStringList({"TWO"}));

    // The batch runs to its end after the shown result set: its transaction is closed, so the
    // same batch runs again at the next opening, and what follows the result set is done.
    for (int run = 1; run <= 2; ++run) {
        opened = openAll(query, QStringLiteral("begin;\r\nselect count(*) from t;\r\n"
                                               "insert into t values(10 + %1, 'later');\r\ncommit;\r\n")
                                    .arg(run));
        ASSERT_EQ(opened.error, QString()) << run;
        ASSERT_EQ(opened.rows.size(), 1u);
        EXPECT_EQ(opened.rows[0], QStringList({QString::number(1 + run)})) << run;
    }
    EXPECT_EQ(countOfT(), "4");

    // A failure after the shown result set fails the opening.
    EXPECT_TRUE(openError(query, QStringLiteral("select 1;\r\nselect nothere from t;\r\n"))
                    .contains(QLatin1String("nothere")));
}

TEST_F(SqliteData, StatementWithoutResultSetFailsButIsExecuted)
{
    EXPECT_EQ(openError(query, QStringLiteral("insert into t values(2, 'two');\r\n")),
              "CommandText does not return a result set");
    EXPECT_EQ(countOfT(), "2");
    // Every statement of such a batch has run.
    EXPECT_EQ(openError(query, QStringLiteral("insert into t values(3, 'x');\r\n-- done\r\n"
                                              "delete from t where id = 1;\r\n")),
              "CommandText does not return a result set");
    EXPECT_EQ(countOfT(), "2");
    EXPECT_EQ(openAll(query, QStringLiteral("select min(id) from t")).rows.at(0).at(0), "2");
}

TEST_F(SqliteData, ColonMarksAParameterAndTheStatementIsNotRun)
{
    const char* const withParameter[] = {
        "insert into t values(5, 'x'); -- note: kept out\r\nselect 1",
        "insert into t values(5, 'x'); select :id",
        "insert into t values(5, 'x'); select 1 where 2 = :",
    };
    for (const char* sql : withParameter) {
        const QString error = openError(query, QString::fromUtf8(sql));
        EXPECT_TRUE(error.contains(QLatin1String("Parameter")) && error.contains(QLatin1String("no value")))
            << sql << ": " << error.toStdString();
    }
    EXPECT_EQ(countOfT(), "1");

    // "::" stands for one colon; colons in quotes are text.
    const test::Opened opened = openAll(
        query, QStringLiteral("select '10:30' as a, \"id\" as \"b:c\", 'x::y' as d from t -- at 10::30\r\n"));
    ASSERT_EQ(opened.error, QString());
    EXPECT_EQ(opened.names, QStringList({"a", "b:c", "d"}));
    EXPECT_EQ(opened.rows.at(0), QStringList({"10:30", "1", "x::y"}));
    EXPECT_EQ(openAll(query, QStringLiteral("select 'a' || '::' || 'b'")).rows.at(0).at(0), "a::b");
    EXPECT_EQ(openAll(query, QStringLiteral("select 'a' || ':' || 'b' as \"x::y\"")).names,
              QStringList({"x::y"}));
}

TEST_F(SqliteData, ParameterMarkersOfSqliteFailTheStatement)
{
    // Markers that the colon scan does not take, among them a colon that a quote in a comment hides:
    // SQLite would run them as NULL and report a row.
    const char* const withMarker[] = {
        "select ? as v",
        "select ?1 as v",
        "select @a as v",
        "select $a as v",
        "-- don't\r\nselect :x as v",
        "select id from t where name = ?",
    };
    for (const char* sql : withMarker) {
        EXPECT_EQ(openError(query, QString::fromUtf8(sql)),
                  "No value given for one or more required parameters")
            << sql;
    }
    EXPECT_TRUE(query.connected());
    EXPECT_EQ(openAll(query, QStringLiteral("select '?', '@a', '$a' as v")).rows,
              std::vector<QStringList>({{"?", "@a", "$a"}}));
}

TEST_F(SqliteData, ConnectionIsKeptBetweenOpenings)
{
    ASSERT_EQ(openError(query, QStringLiteral("create temp table session(x); select 1")), QString());
    EXPECT_TRUE(query.connected());
    // A temporary table lives as long as its connection; the data-link file is not read again.
    ASSERT_TRUE(QFile::remove(udlPath));
    const test::Opened opened = openAll(query, QStringLiteral("select count(*) from session"));
    EXPECT_EQ(opened.error, QString());
    EXPECT_TRUE(query.connected());
}

TEST_F(SqliteData, FailedConnectionLeavesNoneAndTheNextOpeningTriesAgain)
{
    const QString missingDb = dir.filePath(QStringLiteral("later.db"));
    const QString udl = test::writeSqliteDataLink(dir, QStringLiteral("later.udl"), missingDb);
    AdoQuery later(test::dottedFormats());
    later.setConnectionString(test::connectionStringFor(udl));

    const QString error = openError(later, QStringLiteral("select 1"));
    EXPECT_TRUE(error.contains(QLatin1String("unable to open database file"))) << error.toStdString();
    EXPECT_TRUE(error.contains(missingDb)) << error.toStdString();
    EXPECT_FALSE(later.connected());
    // The database file is never created by the layer.
    EXPECT_FALSE(QFile::exists(missingDb));

    test::makeSqliteDatabase(missingDb, "create table n(v); insert into n values('here');");
    const test::Opened opened = openAll(later, QStringLiteral("select v from n"));
    EXPECT_EQ(opened.error, QString());
    EXPECT_TRUE(later.connected());
    EXPECT_EQ(opened.rows.at(0).at(0), "here");
}

TEST_F(SqliteData, DatabaseFileGoneDropsTheConnectionAndTheNextOpeningConnectsAgain)
{
    ASSERT_EQ(openError(query, QStringLiteral("select 1")), QString());
    ASSERT_TRUE(QFile::remove(dbPath));

    const QString error = openError(query, QStringLiteral("select name from t"));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(query.connected());
    // Still missing: the next opening tries again and fails again, leaving no connection.
    EXPECT_FALSE(openError(query, QStringLiteral("select name from t")).isEmpty());
    EXPECT_FALSE(query.connected());

    test::makeSqliteDatabase(dbPath, "create table t(name text); insert into t values('anew');");
    const test::Opened opened = openAll(query, QStringLiteral("select name from t"));
    EXPECT_EQ(opened.error, QString());
    EXPECT_EQ(opened.rows.at(0).at(0), "anew");
    EXPECT_TRUE(query.connected());
}

// A file replaced by a rename is opened anew in the same opening: its rows, not the old file's.
TEST_F(SqliteData, DatabaseFileReplacedIsConnectedAgainAtOnce)
{
    ASSERT_EQ(openError(query, QStringLiteral("select 1")), QString());
    const QString other = dir.filePath(QStringLiteral("other.db"));
    test::makeSqliteDatabase(other, "create table t(name text); insert into t values('replaced');");
    ASSERT_EQ(::rename(QFile::encodeName(other).constData(), QFile::encodeName(dbPath).constData()), 0);

    const test::Opened opened = openAll(query, QStringLiteral("select name from t"));
    EXPECT_EQ(opened.error, QString());
    ASSERT_EQ(opened.rows.size(), 1u);
    EXPECT_EQ(opened.rows.at(0).at(0), "replaced");
    EXPECT_TRUE(query.connected());
}

// Emptied and then written back in place (same inode) as an earlier copy: the next opening sees
// the copy, not what the connection read while the file was empty.
TEST_F(SqliteData, DatabaseFileChangedInPlaceIsReadAnew)
{
    QFile file(dbPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray copy = file.readAll();
    file.close();
    ASSERT_EQ(countOfT(), "1");

    ASSERT_TRUE(file.resize(0));
    EXPECT_TRUE(
        openError(query, QStringLiteral("select name from t")).contains(QLatin1String("no such table")));

    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(copy), copy.size());
    file.close();
    EXPECT_EQ(countOfT(), "1");
}

TEST_F(SqliteData, StatementErrorsKeepAHealthyConnection)
{
    const QString error = openError(query, QStringLiteral("select x from nowhere"));
    EXPECT_TRUE(error.contains(QLatin1String("no such table"))) << error.toStdString();
    EXPECT_TRUE(query.connected());
    EXPECT_EQ(openError(query, QStringLiteral("")), "Command text was not set for the command object");
    EXPECT_EQ(openError(query, QStringLiteral("-- only a comment\r\n")),
              "CommandText does not return a result set");
    EXPECT_EQ(countOfT(), "1");
}

// The check's forward-only road gives what the window's static cursor gives: names, texts, NULLs
// and failure texts, the rows coming one at a time while the statement runs.
TEST_F(SqliteData, ForwardOnlyRoadGivesWhatTheCursorGives)
{
    test::makeSqliteDatabase(dbPath, "create table v(n numeric(10,2), d double, at datetime, b boolean, "
                                     "x text, blob blob);"
                                     "insert into v values(12.5, 1e15, '2026-12-31 23:59:58', 1, 'Ромашка', "
                                     "null);"
                                     "insert into v values(null, -0.5, '2027-01-01', 0, '', null);");
    const char* const statements[] = {
        "select * from v",
        "select id, name, name from t where 0",
        "select 1 as a, '' as '', null",
        // Rows of the first result set leave before a later one fails the batch.
        "with recursive k(i) as (select 1 union all select i + 1 from k where i < 300) select i from k;\n"
        "select nothere from t;",
        // A failure while the rows are fetched, after rows have gone.
        "with recursive k(i) as (select 1 union all select i + 1 from k where i < 5) "
        "select i, case when i = 4 then abs(-9223372036854775808) end from k",
        "insert into t select max(id) + 1, 'more' from t",
        "select * from nothere",
    };
    for (const char* sql : statements)
        EXPECT_EQ(test::roadsDiffer(query, QString::fromUtf8(sql)), QString()) << sql;
    const test::Opened failing = test::streamAll(query, QString::fromUtf8(statements[4]));
    EXPECT_EQ(failing.rows.size(), 3u) << "the rows before the failing one came as they were fetched";
    EXPECT_EQ(countOfT(), "3") << "the insert ran on both roads";
}
