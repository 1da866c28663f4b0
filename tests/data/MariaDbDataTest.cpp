/*
 * Runs statements on a real MariaDB server through AdoQuery and compares the value texts, column
 * names and errors that come back with fixed expectations. Each test first obtains the server,
 * then connect() writes a data link into the fixture's directory and points a query at it. Tests
 * that need tables create them with run() and read them back through the same query, since a
 * temporary table exists only on the connection that made it. Results arrive as an opening with an
 * error, names and rows, and the error is looked at before the rows are used.
 */
#include "data/AdoQuery.h"
#include "platform/Error.h"
#include "QueryProbe.h"
#include "support/OdbcDrivers.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <QTemporaryDir>

using namespace quelvane;
using test::openAll;
using test::openError;

namespace {

class MariaDbData : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    void connect(AdoQuery& q, const test::MariaDbServer& server)
    {
        // Every call uses the same file name, so the link must be written before the connection
        // string is built from it, and a later call takes the place of an earlier link.
        q.setConnectionString(test::connectionStringFor(server.writeDataLink(dir, QStringLiteral("my.udl"))));
    }

    // Runs statements that return no result set on the query's connection.
    void run(AdoQuery& q, const QStringList& statements)
    {
        // Success here is one particular error: the statement ran but gave nothing to open. Any
        // other text, such as a syntax error, fails the check. The assertion leaves only this
        // helper, so the calling test still goes on.
        for (const QString& sql : statements)
            ASSERT_EQ(openError(q, sql), "CommandText does not return a result set") << sql.toStdString();
    }

    // Declared before the query, so it is destroyed after it: the directory outlasts the
    // connection made from its link.
    QTemporaryDir dir;
    AdoQuery query{test::dottedFormats()};
};

const QString Face = QString::fromUtf8("\xF0\x9F\x98\x80"); // U+1F600, two UTF-16 units

} // namespace

TEST_F(MariaDbData, ValueTexts)
{
    QUELVANE_REQUIRE_MARIADB(server);
    struct Case
    {
        QString expression;
        QString dotted;
        // Null and empty differ here: {} leaves the QString null and means "as dotted", while ""
        // would be an expected empty text.
        QString comma; // the same as dotted when null
    };
    // Decimals lose trailing zeros and are rounded to four places: 250.50 gives 250.5 and
    // -12.34565 gives -12.3457. The 20-digit decimal has more digits than a double can hold, so
    // its exact text shows that it does not pass through one. In the last two rows the pair takes
    // units 2048 and 2049 after 2047 b's, but 2047 and 2048 after 2046, so a chunk ending after
    // 2047 or 2048 units splits the pair in one row and touches it in the other.
    const Case cases[] = {
        {"CAST(250.50 AS DECIMAL(12,2))", "250.5", "250,5"},
        {"CAST(-12.34565 AS DECIMAL(12,5))", "-12.3457", "-12,3457"},
        {"CAST(12345678901234567890.12345 AS DECIMAL(30,5))", "12345678901234567890.1235",
         "12345678901234567890,1235"},
        {"CAST(1.5 AS DOUBLE)", "1.5", "1,5"},
        // Single precision: the shortest text that reads back as the same single value.
        {"CAST(0.1 AS FLOAT)", "0.1", "0,1"},
        {"CAST(1 AS FLOAT) / 3", "0.333333333333333", "0,333333333333333"},
        {"CAST(-2.5e-7 AS FLOAT)", "-2.5E-7", "-2,5E-7"},
        {"CAST(18446744073709551615 AS UNSIGNED)", "18446744073709551615", {}},
        {"CAST(-9223372036854775808 AS SIGNED)", "-9223372036854775808", {}},
        {"DATE '2026-03-04'", "04.03.2026", "2026/03/04"},
        {"TIMESTAMP '2026-03-04 05:06:07'", "04.03.2026 05:06:07", "2026/03/04 05.06.07"},
        {"TIME '05:06:07'", "05:06:07", "05.06.07"},
        {"DATE '0024-03-05'", "05.03.0024", "0024/03/05"},
        {"TIMESTAMP '0999-12-31 10:00:00'", "31.12.0999 10:00:00", "0999/12/31 10.00.00"},
        // Bytes are never read as text.
        {"x'00ff'", "error: Unsupported field type (varbinary) in field v", {}},
        {"'Привет'", "Привет", {}},
        {"CAST(NULL AS DECIMAL(10,2))", "", {}},
        // Characters beyond the Basic Multilingual Plane take two units each, more than one per
        // declared character.
        {"'a" + Face + "b'", "a" + Face + "b", {}},
        {"CAST(REPEAT('" + Face + "', 10) AS CHAR(10))", Face.repeated(10), {}},
        {"REPEAT('" + Face + "', 300)", Face.repeated(300), {}},
        // Longer than one chunk of a read, the chunk's end falling inside a pair or beside it.
        {"REPEAT('" + Face + "', 1500)", Face.repeated(1500), {}},
        {"REPEAT('a" + Face + "', 1500)", ("a" + Face).repeated(1500), {}},
        {"CONCAT(REPEAT('b', 2047), '" + Face + "')", QString(2047, QLatin1Char('b')) + Face, {}},
        {"CONCAT(REPEAT('b', 2046), '" + Face + "')", QString(2046, QLatin1Char('b')) + Face, {}},
    };
    AdoQuery comma(test::commaFormats());
    connect(query, server);
    connect(comma, server);
    for (const Case& c : cases) {
        // The alias is what the expected errors name as "field v".
        const QString sql = QStringLiteral("SELECT %1 AS v").arg(c.expression);
        for (auto [q, expected] :
             {std::pair{&query, c.dotted}, std::pair{&comma, c.comma.isNull() ? c.dotted : c.comma}}) {
            const test::Opened opened = openAll(*q, sql);
            // Expected failures stand in the same table as values, marked by the "error: " prefix.
            // An unexpected error therefore fails the comparison too, and there are no rows to
            // check after it.
            if (!opened.error.isEmpty()) {
                EXPECT_EQ(QStringLiteral("error: ") + opened.error, expected) << sql.toStdString();
                continue;
            }
            ASSERT_EQ(opened.rows.size(), 1u) << sql.toStdString();
            EXPECT_EQ(opened.rows[0], QStringList{expected}) << sql.toStdString();
        }
    }
}

// A one-bit BIT is a boolean; longer bit strings and binary columns are bytes, never read as text.
TEST_F(MariaDbData, BitsAndBytes)
{
    QUELVANE_REQUIRE_MARIADB(server);
    connect(query, server);
    // The second row holds NULL in the columns whose bytes cannot be shown: there the opening must
    // succeed with an empty text, so the failure depends on the value and not on the column type
    // alone.
    run(query, {"CREATE TEMPORARY TABLE bits(id INT, b1 BIT(1), b8 BIT(8), vb VARBINARY(4), f FLOAT)",
                "INSERT INTO bits VALUES (1, b'1', b'10100101', x'00ff', 0.1), (2, b'0', NULL, NULL, NULL)"});
    struct Case
    {
        const char* column;
        QStringList texts; // by id
    };
    const Case cases[] = {
        {"b1", {"True", "False"}},
        {"b8", {"error: Unsupported field type (bit) in field v", ""}},
        {"vb", {"error: Unsupported field type (varbinary) in field v", ""}},
        {"f", {"0.1", ""}},
    };
    for (const Case& c : cases) {
        for (int id = 1; id <= 2; ++id) {
            const test::Opened opened = openAll(
                query, QStringLiteral("SELECT %1 AS v FROM bits WHERE id = %2").arg(c.column).arg(id));
            // Folds error, single row and anything else into one text, so rows[0] is read only
            // when it exists.
            const QString got = !opened.error.isEmpty()   ? QStringLiteral("error: ") + opened.error
                                : opened.rows.size() == 1 ? opened.rows[0].join(QLatin1Char('|'))
                                                          : QStringLiteral("no row");
            EXPECT_EQ(got, c.texts[id - 1]) << c.column << " " << id;
        }
    }
}

// A statement and names beyond ASCII reach the server and come back unchanged whatever the process
// locale.
TEST_F(MariaDbData, StatementsAndNamesBeyondAscii)
{
    QUELVANE_REQUIRE_MARIADB(server);
    connect(query, server);
    run(query, {QStringLiteral("CREATE TEMPORARY TABLE t(`Имя` VARCHAR(20), v INT)"),
                QStringLiteral("INSERT INTO t VALUES ('Иван', 7), ('Пётр', 8)")});
    // The first case uses the Cyrillic name and literal only in its condition: the single row 7
    // comes back only if both reached the server intact. The others check names and values on the
    // way back.
    const std::vector<test::ExpectedOpening> cases = {
        {"SELECT v FROM t WHERE `Имя` = 'Иван'", {"v"}, {{"7"}}},
        {"SELECT 'Ж' AS `Сумма`, 'x' AS `é`", {"Сумма", "é"}, {{"Ж", "x"}}},
        {"SELECT `Имя`, v AS `Сумма перевода` FROM t ORDER BY v",
         {"Имя", "Сумма перевода"},
         {{"Иван", "7"}, {"Пётр", "8"}}},
    };
    test::expectOpens(query, cases);
}

TEST_F(MariaDbData, ValuesThatCannotBeShownTrulyFailTheirCell)
{
    QUELVANE_REQUIRE_MARIADB(server);
    connect(query, server);
    // Both are valid for the server, whose TIME is a span that may be negative or exceed a day,
    // but neither is a time of day.
    const char* const expressions[] = {
        "TIME '-01:00:00'",
        "TIME '25:00:00'",
    };
    for (const char* expression : expressions) {
        const test::Opened opened = openAll(query, QStringLiteral("SELECT %1 AS v").arg(expression));
        EXPECT_TRUE(opened.error.startsWith(QLatin1String("Unsupported field type (")) &&
                    opened.error.endsWith(QLatin1String(") in field v")))
            << expression << ": " << opened.error.toStdString();
    }
}

// Values too long for their room in a fetched block come from their own row, wherever that row is.
TEST_F(MariaDbData, LongValuesComeFromTheirOwnRow)
{
    QUELVANE_REQUIRE_MARIADB(server);
    connect(query, server);
    const QString v2(306, QLatin1Char('v'));
    const QString t3(3002, QLatin1Char('t'));
    run(query,
        {"CREATE TEMPORARY TABLE longv(id INT, v VARCHAR(2000), t TEXT)",
         QStringLiteral("INSERT INTO longv VALUES (1, 'short1', 't1'), (2, '%1', 't2'), (3, 'short3', '%2'), "
                        "(4, 'short4', 't4'), (5, '%1', '%2')")
             .arg(v2, t3)});
    // Row 2 is long only in v, row 3 only in t and row 5 in both, with short rows between them to
    // show a value taken from a neighbour.
    const std::vector<QStringList> all = {
        {"1", "short1", "t1"}, {"2", v2, "t2"}, {"3", "short3", t3}, {"4", "short4", "t4"}, {"5", v2, t3}};
    // The long value in the first row too, and rows past one block of a narrow result.
    for (const char* order : {"id", "id DESC"}) {
        const test::Opened opened =
            openAll(query, QStringLiteral("SELECT id, v, t FROM longv ORDER BY %1").arg(order));
        ASSERT_EQ(opened.error, QString()) << order;
        std::vector<QStringList> expected = all;
        // Descending order puts row 5, with both long values, first.
        if (QByteArray(order).endsWith("DESC"))
            std::reverse(expected.begin(), expected.end());
        EXPECT_EQ(opened.rows, expected) << order;
    }
    // Joining the five rows with themselves gives 25, and n holds both ids as its two digits, so
    // each row tells which source its x must come from.
    const test::Opened many =
        openAll(query, QStringLiteral(
                           "SELECT a.id * 10 + b.id AS n, IF(b.id = 2, a.v, b.t) AS x FROM longv a, longv b "
                           "ORDER BY n"));
    ASSERT_EQ(many.error, QString());
    ASSERT_EQ(many.rows.size(), 25u);
    for (const QStringList& row : many.rows) {
        const int a = row[0].toInt() / 10;
        const int b = row[0].toInt() % 10;
        // For n = 52, a is 5 and b is 2, so x is the 306-character v of row 5; for n = 13, b is 3
        // and x is the 3002-character t of row 3.
        EXPECT_EQ(row[1], b == 2 ? all[a - 1][1] : all[b - 1][2]) << row[0].toStdString();
    }
}

TEST_F(MariaDbData, WrongPasswordFailsWithoutShowingIt)
{
    QUELVANE_REQUIRE_MARIADB(server);
    // The characters ; = and } have a meaning of their own in connection strings, so a password
    // holding them could be cut or split on its way to the driver.
    const QString wrong = QStringLiteral("Wr;ong=pw}x");
    query.setConnectionString(
        test::connectionStringFor(server.writeDataLink(dir, QStringLiteral("my.udl"), wrong)));
    const QString error = openError(query, QStringLiteral("SELECT 1"));
    EXPECT_TRUE(error.contains(QLatin1String("Access denied"))) << error.toStdString();
    // The piece before the equals sign is searched for as well, to catch an error that shows only
    // the start of the password.
    for (const QString& secret : {wrong, server.password, QStringLiteral("Wr;ong")})
        EXPECT_FALSE(error.contains(secret)) << error.toStdString();
    EXPECT_FALSE(query.connected());
    // The same query object must be usable after the failed login once it is given the right
    // password.
    connect(query, server);
    EXPECT_EQ(openAll(query, QStringLiteral("SELECT 'in'")).rows, std::vector<QStringList>({{"in"}}));
}
