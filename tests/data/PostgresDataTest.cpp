/*
 * Opens queries on a live PostgreSQL server through AdoQuery and compares the texts, names, row
 * counts and errors that come back. Most tests are parameterised and run once over ODBC and once
 * over libpq; those about ODBC's own options or data source names run on the ODBC road alone. A
 * test first obtains the server, then writes a data-link file and hands it to the query, which
 * logs in at its first opening. Later openings on that query share the session, so temporary
 * tables and settings made by one statement are there for the next.
 */
#include "data/AdoQuery.h"
#include "platform/Error.h"
#include "QueryProbe.h"
#include "support/Postgres.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <QTemporaryDir>

using namespace quelvane;
using test::openAll;
using test::openError;

namespace {

// The server is reached by two roads: psqlODBC through unixODBC, and libpq (Provider=PostgreSQL).
enum class Road
{
    Odbc,
    Libpq
};

// Holds the data-link directory and the query for one test, and hides from the test bodies which
// road is in use. Used directly it stays on ODBC; PostgresData derives from it to switch roads.
class PostgresOdbc : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // Takes the password apart from the server's own, so that a test can write a link with a wrong
    // one. Writing again under the same name is how a test changes the login behind a connection
    // string it has already set.
    QString writeLink(const test::PostgresServer& server, const QString& name, const QString& password)
    {
        return road == Road::Odbc ? server.writeDataLink(dir, name, password)
                                  : server.writeLibpqDataLink(dir, name, password);
    }

    // Hands over the link but does not log in yet; a wrong login shows up at the first opening,
    // not here.
    void connect(AdoQuery& q, const test::PostgresServer& server)
    {
        q.setConnectionString(
            test::connectionStringFor(writeLink(server, QStringLiteral("pg.udl"), server.password)));
    }

    // A data-link file whose ODBC connection string is given whole in Extended Properties.
    QString writeExtendedDataLink(const test::PostgresServer& server, const QString& odbcOptions)
    {
        // Two layers of quoting, inner one first. Braces let an ODBC value hold semicolons and
        // equals signs, and a closing brace inside them is doubled; then the whole string goes
        // between double quotes in the link file, so its own quotes are doubled. A password a}b"c
        // ends up as {a}}b""c}. The four-argument arg substitutes in one pass, so a percent sign
        // in the password is not taken for a marker.
        QString password = server.password;
        password.replace(QLatin1Char('}'), QStringLiteral("}}"));
        QString extended =
            QStringLiteral("DSN=%1;UID=%2;PWD={%3};%4").arg(server.dsn, server.user, password, odbcOptions);
        extended.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        return test::writeFile(dir, QStringLiteral("extended.udl"),
                               QStringLiteral("[oledb]\r\nProvider=MSDASQL.1;Extended Properties=\"%1\"\r\n")
                                   .arg(extended)
                                   .toUtf8());
    }

    // Gives the text of a result of one row and one column. Failures come back as text too,
    // prefixed with "error: ", so a plain comparison can expect an error and a mismatch prints the
    // server's message.
    QString single(AdoQuery& q, const QString& sql)
    {
        const test::Opened opened = openAll(q, sql);
        if (!opened.error.isEmpty())
            return QStringLiteral("error: ") + opened.error;
        if (opened.rows.size() != 1 || opened.rows[0].size() != 1)
            return QStringLiteral("not one value");
        return opened.rows[0][0];
    }

    // The default serves the tests that use this fixture directly; PostgresData replaces it before
    // the test body runs.
    Road road = Road::Odbc;
    // Declared before the query, so the directory is removed after the query is destroyed.
    QTemporaryDir dir;
    AdoQuery query{test::dottedFormats()};
};

// What holds on both roads.
class PostgresData : public PostgresOdbc, public ::testing::WithParamInterface<Road>
{
protected:
    // The base set-up runs first, and the road must be set before a body calls writeLink, which
    // picks the link's format by it.
    void SetUp() override
    {
        PostgresOdbc::SetUp();
        road = GetParam();
    }
};

} // namespace

INSTANTIATE_TEST_SUITE_P(Roads, PostgresData, ::testing::Values(Road::Odbc, Road::Libpq),
                         [](const ::testing::TestParamInfo<Road>& road) {
                             // This text becomes part of the test's name, where GoogleTest takes
                             // letters, digits and underscores.
                             return road.param == Road::Odbc ? "psqlODBC" : "libpq";
                         });

TEST_P(PostgresData, ValueTextsOfCommonTypes)
{
    QUELVANE_REQUIRE_POSTGRES(server);
    struct Case
    {
        const char* expression;
        const char* dotted;
        const char* comma;
    };
    // Exact numerics are rounded to four decimals, halves away from zero: -12.34565 gives
    // -12.3457, and -0.00004 gives 0 with no sign left. Trailing zeros go, so 123.000 is 123. A
    // float8 shows up to 15 significant digits and a real up to 8. A timestamp at midnight shows
    // its date alone, and fractions of a second are dropped, so 05:06:07.25 ends in 07. NULL shows
    // as empty text.
    const Case cases[] = {
        {"CAST(1.5 AS numeric(10,2))", "1.5", "1,5"},
        {"CAST(12.34567 AS numeric(12,5))", "12.3457", "12,3457"},
        {"CAST(-12.34565 AS numeric(12,5))", "-12.3457", "-12,3457"},
        {"CAST(-0.00004 AS numeric(10,5))", "0", "0"},
        {"CAST(123.000 AS numeric)", "123", "123"},
        {"CAST(1234567.125 AS numeric)", "1234567.125", "1234567,125"},
        {"CAST(12345678901234567890.12345 AS numeric(30,5))", "12345678901234567890.1235",
         "12345678901234567890,1235"},
        {"CAST(42 AS numeric(5,0))", "42", "42"},
        {"CAST(-1234567890123 AS numeric(15,0))", "-1234567890123", "-1234567890123"},
        {"CAST('NaN' AS numeric)", "NAN", "NAN"},
        {"CAST('Infinity' AS numeric)", "INF", "INF"},
        {"CAST('-Infinity' AS numeric)", "-INF", "-INF"},
        {"CAST(-1234567.89 AS money)", "-1234567.89", "-1234567,89"},
        // The driver describes money as floating point, which has no room for all its cents.
        {"CAST(92233720368547758.07 AS money)", "92233720368547758.07", "92233720368547758,07"},
        {"CAST(-92233720368547758.08 AS money)", "-92233720368547758.08", "-92233720368547758,08"},
        {"CAST(1e15 AS float8)", "1E15", "1E15"},
        {"CAST(1.5e-5 AS float8)", "1.5E-5", "1,5E-5"},
        {"CAST(-1.5e-5 AS float8)", "-1.5E-5", "-1,5E-5"},
        {"CAST(0.0001 AS float8)", "0.0001", "0,0001"},
        {"CAST(123456.789 AS float8)", "123456.789", "123456,789"},
        {"CAST(1 AS float8) / 3", "0.333333333333333", "0,333333333333333"},
        {"CAST(999999999999999 AS float8)", "999999999999999", "999999999999999"},
        {"CAST('Infinity' AS float8)", "INF", "INF"},
        {"CAST('-Infinity' AS float8)", "-INF", "-INF"},
        {"CAST('NaN' AS float8)", "NAN", "NAN"},
        {"CAST(1.5 AS real)", "1.5", "1,5"},
        {"CAST(0.1 AS real)", "0.1", "0,1"},
        {"CAST(3.4028235e38 AS real)", "3.4028235E38", "3,4028235E38"},
        {"CAST(1 AS real) / CAST(3 AS real)", "0.33333334", "0,33333334"},
        {"CAST('Infinity' AS real)", "INF", "INF"},
        {"CAST('2026-03-04 00:00:00' AS timestamp)", "04.03.2026", "2026/03/04"},
        {"CAST('2026-03-04 05:06:07.25' AS timestamp)", "04.03.2026 05:06:07", "2026/03/04 05.06.07"},
        {"CAST('2026-03-04' AS date)", "04.03.2026", "2026/03/04"},
        {"DATE '0024-03-05'", "05.03.0024", "0024/03/05"},
        {"TIMESTAMP '0999-12-31 10:00'", "31.12.0999 10:00:00", "0999/12/31 10.00.00"},
        {"CAST('05:06:07' AS time)", "05:06:07", "05.06.07"},
        {"CAST('00:00:00' AS time)", "00:00:00", "00.00.00"},
        {"CAST('2026-03-04 05:06:07+00' AS timestamptz)", "04.03.2026 05:06:07", "2026/03/04 05.06.07"},
        {"true", "True", "True"},
        {"false", "False", "False"},
        {"CAST(9223372036854775807 AS bigint)", "9223372036854775807", "9223372036854775807"},
        {"CAST((-9223372036854775807 - 1) AS bigint)", "-9223372036854775808", "-9223372036854775808"},
        {"CAST(-5 AS smallint)", "-5", "-5"},
        {"CAST(2147483647 AS int)", "2147483647", "2147483647"},
        {"CAST('a b, \"c\" ''d''' AS text)", "a b, \"c\" 'd'", "a b, \"c\" 'd'"},
        {"CAST('  x  ' AS varchar(10))", "  x  ", "  x  "},
        {"CAST('ab' AS char(4))", "ab  ", "ab  "},
        {"CAST('Привет' AS text)", "Привет", "Привет"},
        // The driver writes GUIDs in capitals.
        {"CAST('a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11' AS uuid)", "A0EEBC99-9C0B-4EF8-BB6D-6BB9BD380A11",
         "A0EEBC99-9C0B-4EF8-BB6D-6BB9BD380A11"},
        // Bytes are never read as text.
        {"CAST('\\x414243' AS bytea)", "error: Unsupported field type (bytea) in field v",
         "error: Unsupported field type (bytea) in field v"},
        {"CAST('\\x00ff' AS bytea)", "error: Unsupported field type (bytea) in field v",
         "error: Unsupported field type (bytea) in field v"},
        {"CAST(NULL AS bytea)", "", ""},
        {"CAST(NULL AS int)", "", ""},
        {"CAST(NULL AS text)", "", ""},
        {"CAST(NULL AS numeric(10,2))", "", ""},
        {"CAST(NULL AS float8)", "", ""},
        {"CAST(NULL AS timestamp)", "", ""},
        {"CAST(NULL AS date)", "", ""},
        {"CAST(NULL AS boolean)", "", ""},
    };

    // A second query with its own connection, since the number and date conventions are given when
    // a query is constructed.
    AdoQuery comma(test::commaFormats());
    connect(query, server);
    connect(comma, server);
    for (const Case& c : cases) {
        // The alias matters: the message for an unsupported type names the field, and the bytea
        // cases expect it to end in "field v".
        const QString sql = QStringLiteral("select %1 as v").arg(QString::fromUtf8(c.expression));
        for (auto [q, expected] : {std::pair{&query, c.dotted}, std::pair{&comma, c.comma}})
            EXPECT_EQ(single(*q, sql), QString::fromUtf8(expected)) << c.expression;
    }
}

// Money as the server writes it in its monetary locale, whichever that is.
TEST_P(PostgresData, MoneyInEveryMonetaryLocale)
{
    QUELVANE_REQUIRE_POSTGRES(server);
    connect(query, server);
    // The setting travels in the same batch as each select, ahead of it, so the money is written
    // in the wanted locale whatever the session had before.
    for (const char* monetary : {"C", "ru_RU.UTF-8", "de_DE.UTF-8"}) {
        const QString set = QStringLiteral("SET lc_monetary TO '%1';\r\n").arg(QLatin1String(monetary));
        // The server takes a locale that the system has (scripts/services/locales.sh makes them).
        const QString taken = single(query, set + QStringLiteral("select 1"));
        // A locale the server refuses makes the batch fail, so the text is an error and not 1.
        // That skips the rest of the test, later locales included, unless the suite demands all
        // components; then the assertion below fails instead.
        if (taken != QLatin1String("1") && !test::suiteRequiresAllComponents()) {
            GTEST_SKIP() << monetary << ": " << taken.toStdString();
        }
        ASSERT_EQ(taken, "1") << monetary;
        EXPECT_EQ(single(query, set + QStringLiteral("select CAST(-1234567.89 AS money) as v")),
                  "-1234567.89")
            << monetary;
        EXPECT_EQ(single(query, set + QStringLiteral("select CAST(92233720368547758.07 AS money) as v")),
                  "92233720368547758.07")
            << monetary;
        EXPECT_EQ(single(query, set + QStringLiteral("select CAST(0.5 AS money) as v")), "0.5") << monetary;
    }
}

// A statement and names beyond ASCII reach the server and come back unchanged whatever the process
// locale.
TEST_P(PostgresData, StatementsAndNamesBeyondAscii)
{
    QUELVANE_REQUIRE_POSTGRES(server);
    connect(query, server);
    // The final select gives the batch a result set; without it the opening would report that the
    // command returns none. The temporary table belongs to this session, so the openings below
    // depend on the connection being kept.
    ASSERT_EQ(openError(query, QStringLiteral("create temp table t(\"Имя\" text, v int); "
                                              "insert into t values ('Иван', 7), ('Пётр', 8); select 1")),
              QString());
    const std::vector<test::ExpectedOpening> cases = {
        {"SELECT v FROM t WHERE \"Имя\" = 'Иван'", {"v"}, {{"7"}}},
        {"SELECT 'Ж' AS \"Сумма\", 'x' AS \"é\"", {"Сумма", "é"}, {{"Ж", "x"}}},
        {"SELECT \"Имя\", v AS \"Сумма перевода\" FROM t ORDER BY v",
         {"Имя", "Сумма перевода"},
         {{"Иван", "7"}, {"Пётр", "8"}}},
    };
    test::expectOpens(query, cases);
}

// Not parameterised by road, because the option belongs to the ODBC driver.
TEST_F(PostgresOdbc, BooleansWhicheverWayTheDriverDescribesThem)
{
    QUELVANE_REQUIRE_POSTGRES(server);
    // The driver's BoolsAsChar option makes booleans characters (its default) or SQL_BIT.
    for (const char* option : {"BoolsAsChar=1", "BoolsAsChar=0"}) {
        // A new query for each option, so that each login is made with its own connection string.
        AdoQuery q(test::dottedFormats());
        q.setConnectionString(
            test::connectionStringFor(writeExtendedDataLink(server, QString::fromUtf8(option))));
        const test::Opened opened =
            openAll(q, QStringLiteral("select true as t, false as f, CAST(NULL AS boolean) as n"));
        EXPECT_EQ(opened.error, QString()) << option;
        ASSERT_EQ(opened.rows.size(), 1u) << option;
        EXPECT_EQ(opened.rows[0], QStringList({"True", "False", ""})) << option;
    }
}

// PostgreSQL accepts 24:00:00 as a time, but it has no text here. The opening and the row count
// must succeed all the same, and the error must come from reading that one cell in row 2.
TEST_P(PostgresData, ValueThatCannotBeConvertedFailsWhenRead)
{
    QUELVANE_REQUIRE_POSTGRES(server);
    connect(query, server);
    // The failing cell shares its row with a value too long to come with the row's block.
    query.setCommandText(QStringLiteral(
        "select n as fine, case when n = 2 then CAST('24:00:00' AS time) else CAST('01:02:03' AS time) end "
        "as late, repeat('x', 300 * n) as long from generate_series(1, 3) as n"));
    ASSERT_NO_THROW(query.setActive(true));
    ASSERT_EQ(query.recordCount(), 3);
    query.first();
    // The step is part of the loop header, so the continue for the good rows still moves to the
    // next record, and row 3 must read correctly after the failure in row 2.
    for (int n = 1; n <= 3; ++n, query.next()) {
        EXPECT_EQ(query.fieldText(0).toString(), QString::number(n));
        // The long text has 300, 600 and 900 characters in the three rows. It is read before the
        // failing cell, so in row 2 it must come out whole although its neighbour cannot be shown.
        EXPECT_EQ(query.fieldText(2).toString(), QString(300 * n, QLatin1Char('x')));
        if (n != 2) {
            EXPECT_EQ(query.fieldText(1).toString(), "01:02:03");
            continue;
        }
        // Reached for row 2 alone. A call that returns normally is recorded as a failure, since
        // the try block has no other way to notice a missing error.
        try {
            query.fieldText(1);
            ADD_FAILURE() << "no error";
        } catch (const Error& error) {
            EXPECT_EQ(error.message(), "Unsupported field type (time) in field late");
        }
    }
    query.setActive(false);
}

// A date or time that the texts cannot show truly is never shown as another one.
TEST_P(PostgresData, DatesBeyondWhatTheTextsShowFailTheirCell)
{
    QUELVANE_REQUIRE_POSTGRES(server);
    connect(query, server);
    const char* const cases[] = {
        "DATE '10000-01-01'",
        "CAST('infinity' AS date)",
        "CAST('-infinity' AS date)",
        "CAST('-infinity' AS timestamp)",
        "TIMESTAMP '0001-01-01 00:00:00 BC'",
    };
    for (const char* expression : cases) {
        const test::Opened opened = openAll(query, QStringLiteral("select %1 as d").arg(expression));
        // Just the start and the end of the message are compared, which leaves the type's name
        // between them open.
        EXPECT_TRUE(opened.error.startsWith(QLatin1String("Unsupported field type (")) &&
                    opened.error.endsWith(QLatin1String(") in field d")))
            << expression << ": " << opened.error.toStdString();
    }
    // The edges of what they show, and a zone offset the server writes beside the time.
    const std::pair<const char*, const char*> shown[] = {
        {"DATE '9999-12-31'", "31.12.9999"},
        {"TIMESTAMP '9999-12-31 23:59:59.999'", "31.12.9999 23:59:59"},
        {"CAST('2026-03-04 05:06:07+00' AS timestamptz)", "04.03.2026 05:06:07"},
    };
    // The fraction in 23:59:59.999 must be cut off, not rounded: rounding up would carry into the
    // year 10000, which the cases above expect to fail. The timestamptz text holds for a session
    // whose time zone is at offset zero.
    for (const auto& [expression, text] : shown)
        EXPECT_EQ(single(query, QStringLiteral("select %1 as d").arg(expression)), text) << expression;
}

// Where psqlODBC cannot hand a value truly (a timestamp's infinity, a date before year 1 without
// its era), libpq's road fails its cell; money is exact on both (psqlODBC's read as the server's text).
TEST_P(PostgresData, ValuesPsqlOdbcCannotHandTruly)
{
    QUELVANE_REQUIRE_POSTGRES(server);
    connect(query, server);
    struct Case
    {
        const char* expression;
        const char* odbc;  // null: the cell fails; "as X": the text of expression X
        const char* libpq; // null: the cell fails
    };
    const Case cases[] = {
        {"CAST(92233720368547758.07 AS money)", "92233720368547758.07", "92233720368547758.07"},
        {"CAST(-92233720368547758.08 AS money)", "-92233720368547758.08", "-92233720368547758.08"},
        {"CAST(1234567890123.45 AS money)", "1234567890123.45", "1234567890123.45"},
        {"CAST(-0.01 AS money)", "-0.01", "-0.01"},
        {"CAST(0 AS money)", "0", "0"},
        {"CAST('infinity' AS timestamp)", "31.12.9999 23:59:59", nullptr},
        {"CAST('infinity' AS timestamptz)", "31.12.9999 23:59:59", nullptr},
        {"DATE '0044-03-15 BC'", "as DATE '0044-03-15'", nullptr},
        {"TIMESTAMP '0044-03-15 10:00:00 BC'", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        const QString sql = QStringLiteral("select %1 as v").arg(QString::fromUtf8(c.expression));
        // For a null entry the QString below is null as well, so the prefix test is false and the
        // loop goes on to the check for a failing cell.
        const char* expected = road == Road::Odbc ? c.odbc : c.libpq;
        QString expectedText = QString::fromUtf8(expected);
        // Drops the three characters of the prefix and lets the server answer: "as DATE
        // '0044-03-15'" becomes the text of select DATE '0044-03-15'. The expectation is then that
        // the date before year 1 reads like its namesake in our era.
        if (expectedText.startsWith(QLatin1String("as ")))
            expectedText = single(query, QStringLiteral("select %1").arg(expectedText.mid(3)));
        const test::Opened opened = openAll(query, sql);
        if (expected == nullptr) {
            EXPECT_TRUE(opened.error.startsWith(QLatin1String("Unsupported field type (")) &&
                        opened.error.endsWith(QLatin1String(") in field v")))
                << c.expression << ": " << opened.error.toStdString();
            continue;
        }
        EXPECT_EQ(opened.error, QString()) << c.expression;
        ASSERT_EQ(opened.rows.size(), 1u) << c.expression;
        EXPECT_EQ(opened.rows[0][0], expectedText) << c.expression;
    }
    // The locale part below is for libpq; the ODBC road ends here.
    if (road == Road::Odbc)
        return;
    // The server writes money in its lc_monetary, symbols, separators and sign placed as that
    // locale places them; the amount is read the same in each.
    for (const char* monetary : {"de_DE.utf8", "ru_RU.utf8", "C"}) {
        // Unlike a setting sent along with every select, this one is made once and stays with the
        // session, so the selects in the inner loop find it through the kept connection.
        if (!openError(query, QStringLiteral("set lc_monetary = '%1'; select 1").arg(monetary)).isEmpty())
            continue; // the server's machine lacks the locale
        for (const auto& [amount, text] : {std::pair{"-1234567.89", "-1234567.89"},
                                           std::pair{"1234.5", "1234.5"}, std::pair{"-0.07", "-0.07"}})
            EXPECT_EQ(single(query, QStringLiteral("select CAST(%1 AS money)").arg(amount)), text)
                << monetary;
    }
    // Puts the session back to its default locale. The added select is there to give the batch a
    // result set, so an empty error means the reset itself went through.
    ASSERT_EQ(openError(query, QStringLiteral("reset lc_monetary; select 1")), QString());
}

TEST_P(PostgresData, TypedValuesReadTheSameInEveryRowOfABlock)
{
    QUELVANE_REQUIRE_POSTGRES(server);
    connect(query, server);
    // Each value beside the text it must show, over more rows than one fetch block holds.
    const char* const pairs[] = {
        "CAST(n AS bigint) * 1000000007, CAST(CAST(n AS bigint) * 1000000007 AS text)",
        "CAST(n % 30000 - 15000 AS smallint), CAST(n % 30000 - 15000 AS text)",
        "CAST(n + 0.5 AS float8), n || '.5'",
        "CAST(n + 0.25 AS real), n || '.25'",
        "CAST(n + 0.25 AS numeric(10,2)), n || '.25'",
        "date '2026-01-01' + n, to_char(date '2026-01-01' + n, 'DD.MM.YYYY')",
        "time '00:00:01' + n * interval '17 seconds', to_char(time '00:00:01' + n * interval '17 seconds', "
        "'HH24:MI:SS')",
        "timestamp '2026-01-01 00:00:01' + n * interval '61 minutes', "
        "to_char(timestamp '2026-01-01 00:00:01' + n * interval '61 minutes', 'DD.MM.YYYY HH24:MI:SS')",
        "n % 3 = 0, case when n % 3 = 0 then 'True' else 'False' end",
        "CAST(md5(CAST(n AS text)) AS uuid), upper(CAST(CAST(md5(CAST(n AS text)) AS uuid) AS text))",
        "CAST(repeat('c', n % 5) AS char(4)), rpad(repeat('c', n % 5), greatest(n % 5, 4))",
        "case when n % 4 = 0 then null else 'v' || n end, coalesce(case when n % 4 = 0 then null else 'v' || "
        "n "
        "end, '')",
        "CAST(n + 0.25 AS money), n || '.25'",
    };
    // Each string holds two SQL columns, the typed value and the text it must show, so joining
    // them with commas gives the select list in pairs.
    QStringList columns;
    for (const char* pair : pairs)
        columns.append(QString::fromUtf8(pair));
    const int rows = 2003;
    // The second arg also searches the column text inserted by the first. Every modulo sign there
    // is followed by a space, so none looks like a marker; keep that space when adding a pair.
    const test::Opened opened =
        openAll(query, QStringLiteral("select n, %1 from generate_series(1, %2) as n order by n")
                           .arg(columns.join(QStringLiteral(", ")))
                           .arg(rows));
    ASSERT_EQ(opened.error, QString());
    ASSERT_EQ(opened.rows.size(), static_cast<std::size_t>(rows));
    for (int r = 0; r < rows; ++r) {
        const QStringList& row = opened.rows[static_cast<std::size_t>(r)];
        // One column for n and two for each pair. Checking the width first keeps the indexes below
        // within the row.
        ASSERT_EQ(row.size(), 1 + 2 * static_cast<qsizetype>(std::size(pairs)));
        ASSERT_EQ(row[0], QString::number(r + 1));
        // Pair i has its value in column 1 + 2i and its expected text in column 2 + 2i: columns 1
        // and 2 for the first pair, 3 and 4 for the second.
        for (qsizetype i = 0; i < static_cast<qsizetype>(std::size(pairs)); ++i)
            EXPECT_EQ(row[1 + 2 * i], row[2 + 2 * i]) << "row " << r + 1 << ": " << pairs[i];
    }
}

TEST_P(PostgresData, ValuesLongerThanTheirBufferComeOutWhole)
{
    QUELVANE_REQUIRE_POSTGRES(server);
    connect(query, server);
    // Lengths around the size up to which a value comes with its row's block, NULL for 0 here.
    const int lengths[] = {-1, 0, 1, 254, 255, 256, 257, 511, 512, 513};
    // Must agree with the case expression in the SQL below, including its order: 500 is a multiple
    // of ten and would be NULL if the two huge rows were not tested first. SQL arrays count from
    // 1, so n % 10 = 3 picks 254 on both sides, while index 0, the -1 here, stands for NULL.
    auto lengthOf = [&](int n) { return n == 500 || n == 1002 ? 100000 : lengths[n % 10]; };
    const int rows = 1003;
    // Besides letters, the columns cover characters of two UTF-16 units, a number of more than
    // forty digits, and Cyrillic. The short column at the end shows that reading resumes at the
    // right place after the long ones.
    const test::Opened opened = openAll(
        query,
        QStringLiteral(
            "select n, repeat(chr(65 + n % 26), len) as letters, repeat(chr(128512), len / 2) as wide, "
            "CAST(n AS numeric) * CAST(10 AS numeric) ^ 40 + 0.5 as digits, "
            "repeat(chr(1040 + n % 32), len) as cyrillic, -n as last "
            "from (select n, case when n in (500, 1002) then 100000 when n % 10 = 0 then null "
            "else (array[0, 1, 254, 255, 256, 257, 511, 512, 513])[n % 10] end as len "
            "from generate_series(1, %1) as n) as s order by n")
            .arg(rows));
    ASSERT_EQ(opened.error, QString());
    ASSERT_EQ(opened.rows.size(), static_cast<std::size_t>(rows));
    for (int n = 1; n <= rows; ++n) {
        // NULL and a zero length both show as empty text, so -1 is raised to 0.
        const int length = std::max(lengthOf(n), 0);
        // For n = 28 the length is 512: the letter is C, since 28 % 26 = 2, and the wide column
        // repeats its character 256 times. A length of 1 halves to 0 here and in the SQL alike.
        // The digits are n, forty zeros and .5.
        const QStringList expected = {
            QString::number(n),
            QString(length, QChar(u'A' + n % 26)),
            QString::fromUtf8("\xF0\x9F\x98\x80").repeated(length / 2),
            QString::number(n) + QString(40, QLatin1Char('0')) + QStringLiteral(".5"),
            QString(length, QChar(0x410 + n % 32)),
            QString::number(-n),
        };
        // Stops at the first wrong row; with texts of up to 100000 characters, going on could
        // flood the output.
        ASSERT_EQ(opened.rows[static_cast<std::size_t>(n - 1)], expected) << "row " << n;
    }
}

TEST_P(PostgresData, RowCountsAroundTheFetchBlock)
{
    QUELVANE_REQUIRE_POSTGRES(server);
    connect(query, server);
    // A narrow result is fetched 1000 rows at a time.
    for (int rows : {0, 1, 999, 1000, 1001, 2001}) {
        const test::Opened opened = openAll(
            query,
            QStringLiteral("select n, 'r' || n from generate_series(1, %1) as n order by n").arg(rows));
        ASSERT_EQ(opened.error, QString()) << rows;
        ASSERT_EQ(opened.rows.size(), static_cast<std::size_t>(rows));
        for (int n = 1; n <= rows; ++n)
            ASSERT_EQ(opened.rows[static_cast<std::size_t>(n - 1)],
                      QStringList({QString::number(n), QStringLiteral("r%1").arg(n)}))
                << rows << " rows, row " << n;
    }
}

TEST_P(PostgresData, BatchShowsItsFirstOpenResultSet)
{
    QUELVANE_REQUIRE_POSTGRES(server);
    connect(query, server);
    // The statements ahead of the first select give no result set and are passed over. That select
    // finds no rows but still counts as the result, so the column is x and the later select of y
    // is not shown.
    test::Opened opened =
        openAll(query, QStringLiteral("create temp table b(x int);\r\n"
                                      "insert into b values (1), (2);\r\n"
                                      "select x from b where x > 5;\r\nselect 2 as y;\r\n"));
    EXPECT_EQ(opened.error, QString());
    EXPECT_EQ(opened.names, QStringList({"x"}));
    EXPECT_TRUE(opened.rows.empty());

    // The table from the previous opening is still there because the session is kept. The update
    // has to run before the select for the values to be 10 and 20.
    opened = openAll(query, QStringLiteral("update b set x = 10 * x;\r\nselect x from b order by x;\r\n"));
    EXPECT_EQ(opened.error, QString());
    EXPECT_EQ(opened.rows, std::vector<QStringList>({{"10"}, {"20"}}));
}

TEST_P(PostgresData, StatementWithoutResultSetFailsButIsExecuted)
{
    QUELVANE_REQUIRE_POSTGRES(server);
    connect(query, server);
    // The message tells that there is nothing to show, not that nothing ran. The sum below proves
    // it: 1 and 2 were both inserted, giving 3.
    EXPECT_EQ(
        openError(query, QStringLiteral("create temp table fx(x int);\r\ninsert into fx values (1);\r\n")),
        "CommandText does not return a result set");
    EXPECT_EQ(openError(query, QStringLiteral("insert into fx values (2);\r\n")),
              "CommandText does not return a result set");
    EXPECT_EQ(single(query, QStringLiteral("select sum(x) from fx")), "3");
    // A statement that touches no row is answered with "no data" by the driver.
    EXPECT_EQ(openError(query, QStringLiteral("update fx set x = 0 where false;\r\n")),
              "CommandText does not return a result set");
    // An update that matches no row must not end the batch: the count after it is still reached,
    // and finds both rows.
    EXPECT_EQ(
        single(query, QStringLiteral("update fx set x = 0 where false;\r\nselect count(*) from fx;\r\n")),
        "2");
}

TEST_P(PostgresData, ColonMarksAParameterAndDoubledColonsStandForOne)
{
    QUELVANE_REQUIRE_POSTGRES(server);
    connect(query, server);
    ASSERT_EQ(openError(query, QStringLiteral("create temp table fx(x int); select 1")), QString());

    // In the first batch the colon stands inside an SQL comment and is still read as a parameter,
    // because comments are not skipped.
    const char* const withParameter[] = {
        "insert into fx values (1); -- note: kept out\r\nselect 1",
        "insert into fx values (1); select x from fx where x = :x",
    };
    for (const char* sql : withParameter) {
        const QString error = openError(query, QString::fromUtf8(sql));
        EXPECT_TRUE(error.contains(QLatin1String("Parameter")) && error.contains(QLatin1String("no value")))
            << sql << ": " << error.toStdString();
    }
    // Both batches begin with an insert, so a count of 0 shows that the missing parameter value
    // stopped them before a statement ran.
    EXPECT_EQ(single(query, QStringLiteral("select count(*) from fx")), "0");

    // A cast is written with four colons; two reach the server as one.
    EXPECT_EQ(single(query, QStringLiteral("select 7::::int")), "7");
    EXPECT_EQ(single(query, QStringLiteral("select '10:30'::::time")), "10:30:00");
    // The two colons shrink to one, the server receives 7:int, and its syntax error is the
    // expected outcome.
    const QString error = single(query, QStringLiteral("select 7::int"));
    EXPECT_TRUE(error.startsWith(QLatin1String("error: ")) && error.contains(QLatin1String("syntax")))
        << error.toStdString();
    // Colons inside single or double quotes are left alone: the literal a:b and the column name
    // x::y arrive unchanged, and joining a:b with c gives a:bc.
    EXPECT_EQ(single(query, QStringLiteral("select 'a:b' || \"x::y\" from (select 'c' as \"x::y\") s")),
              "a:bc");
}

TEST_P(PostgresData, ConnectionIsKeptBetweenOpeningsAndAfterStatementErrors)
{
    QUELVANE_REQUIRE_POSTGRES(server);
    // The server's password holds characters that must be quoted in an ODBC connection string.
    ASSERT_TRUE(server.password.contains(QLatin1Char(';')) && server.password.contains(QLatin1Char('=')));
    connect(query, server);
    // Setting the command text makes no connection; the opening does.
    query.setCommandText(QStringLiteral("select 1"));
    EXPECT_FALSE(query.connected());
    // The backend's process id identifies the session. Getting the same id again at the end proves
    // that the failed statement did not cause a new login, which connected() alone could not tell.
    const QString backend = single(query, QStringLiteral("select pg_backend_pid()"));
    ASSERT_FALSE(backend.startsWith(QLatin1String("error")));
    EXPECT_TRUE(query.connected());

    const QString error = openError(query, QStringLiteral("select x from nowhere"));
    EXPECT_TRUE(error.contains(QLatin1String("nowhere"))) << error.toStdString();
    EXPECT_TRUE(query.connected());
    EXPECT_EQ(single(query, QStringLiteral("select pg_backend_pid()")), backend);
}

TEST_P(PostgresData, WrongPasswordFailsWithoutShowingItAndTheNextOpeningTriesAgain)
{
    QUELVANE_REQUIRE_POSTGRES(server);
    // Holds a semicolon, an equals sign and a closing brace, the characters that the quoting of a
    // connection string has to deal with.
    const QString wrong = QStringLiteral("Wr;ong=pw}x");
    query.setConnectionString(test::connectionStringFor(writeLink(server, QStringLiteral("pg.udl"), wrong)));
    const QString error = openError(query, QStringLiteral("select 1"));
    EXPECT_TRUE(error.contains(QLatin1String("password authentication failed"))) << error.toStdString();
    // Besides both full passwords, this looks for the piece Wr;ong, in case part of the value is
    // quoted back, and for PWD=, which would mean that the connection string itself had got into
    // the message. Case is ignored.
    for (const QString& secret : {wrong, server.password, QStringLiteral("Wr;ong"), QStringLiteral("PWD=")})
        EXPECT_FALSE(error.contains(secret, Qt::CaseInsensitive)) << error.toStdString();
    EXPECT_FALSE(query.connected());

    // The next opening reads the data-link file again.
    writeLink(server, QStringLiteral("pg.udl"), server.password);
    // The connection string is not set again; just the file under the same name has changed, so
    // success here means that the link was read anew after the failed login.
    EXPECT_EQ(single(query, QStringLiteral("select 'in'")), "in");
    EXPECT_TRUE(query.connected());
}

TEST_F(PostgresOdbc, UnknownDataSourceNameFailsClearly)
{
    // Needs the driver manager's set-up that comes with the server.
    QUELVANE_REQUIRE_POSTGRES(server);
    // Nothing is taken from the server itself; the cast marks the variable as used.
    static_cast<void>(server);
    const QString udl = test::writeFile(
        dir, QStringLiteral("nodsn.udl"),
        QStringLiteral("[oledb]\r\nProvider=MSDASQL.1;Data Source=no_such_dsn;User ID=u;Password=Se;cr=t\r\n")
            .toUtf8());
    query.setConnectionString(test::connectionStringFor(udl));
    const QString error = openError(query, QStringLiteral("select 1"));
    // The wording comes from below AdoQuery, so either the name or "not found" will do.
    EXPECT_TRUE(error.contains(QLatin1String("no_such_dsn")) || error.contains(QLatin1String("not found")))
        << error.toStdString();
    // The password in the link contains a semicolon, and its beginning must not turn up in the
    // message either.
    EXPECT_FALSE(error.contains(QLatin1String("Se;cr"))) << error.toStdString();
    EXPECT_FALSE(query.connected());
}

TEST_P(PostgresData, HugeValuesAndManyRows)
{
    QUELVANE_REQUIRE_POSTGRES(server);
    connect(query, server);
    // One cell of twenty million characters, and one of 3001 groups of three UTF-16 units, 9003 in
    // all. Since each group is a surrogate pair and a single unit, pairs fall on odd and even
    // offsets, and a join between pieces that split one would show up in the comparison.
    const test::Opened opened = openAll(
        query,
        QStringLiteral("select repeat('x', 20000000) as big, repeat(chr(128512) || 'é', 3001) as wide"));
    ASSERT_EQ(opened.error, QString());
    ASSERT_EQ(opened.rows.size(), 1u);
    EXPECT_EQ(opened.rows[0][0].size(), 20000000);
    EXPECT_EQ(opened.rows[0][1], QString::fromUtf8("\xF0\x9F\x98\x80\xC3\xA9").repeated(3001));

    query.setCommandText(QStringLiteral("select n, 'row ' || n from generate_series(1, 200000) as n"));
    ASSERT_NO_THROW(query.setActive(true));
    EXPECT_EQ(query.recordCount(), 200000);
    query.first();
    // The cursor starts on row 1, so 199999 steps bring it to the last of 200000 rows. The record
    // number and the row's text are both checked there, to show that they have not drifted apart.
    for (int i = 1; i < 200000; ++i)
        query.next();
    EXPECT_EQ(query.recNo(), 200000);
    EXPECT_EQ(query.fieldText(1).toString(), "row 200000");
    query.setActive(false);
}

// The check's forward-only road gives what the window's static cursor gives over ODBC too: texts
// across fetch blocks and long values, NULLs, the failing cell's text, and the fetch's own
// failure before a failing cell's.
TEST_P(PostgresData, ForwardOnlyRoadGivesWhatTheCursorGives)
{
    QUELVANE_REQUIRE_POSTGRES(server);
    connect(query, server);
    // In order: ordinary values over 2500 rows; no rows, with an empty column name; a cell in row
    // 2 that has no text; such a cell together with a division by zero at n = 2500; and a table
    // that does not exist. In the fourth the server's error must win although the bad cell comes
    // far earlier.
    const char* const statements[] = {
        "select n, CAST(n / 7.0 AS numeric(12,3)) as amount, n / 7.0::float8 as rate, "
        "timestamp '2027-01-01' - n * interval '61 seconds' as created, n % 2 = 0 as even, "
        "case when n % 5 = 0 then null else 'Иванов ' || n end as name, repeat('x', n % 3 * 400) as long "
        "from generate_series(1, 2500) as n",
        "select 1 as a, '' as \"\", null where false",
        "select n, case when n = 2 then CAST('24:00:00' AS time) else CAST('01:02:03' AS time) end as late "
        "from generate_series(1, 3) as n",
        "select n, case when n = 2 then CAST('24:00:00' AS time) end as late, 1 / (2500 - n) as q "
        "from generate_series(1, 2500) as n",
        "select * from nothere",
    };
    // An empty string means that both ways of reading agreed; otherwise the text describes the
    // difference.
    for (const char* sql : statements)
        EXPECT_EQ(test::roadsDiffer(query, QString::fromUtf8(sql)), QString()) << sql;
    // The third statement fails in row 2 of 3, so just row 1 may have been handed out.
    EXPECT_EQ(test::streamAll(query, QString::fromUtf8(statements[2])).rows.size(), 1u)
        << "no row is given after the failing cell";
}
