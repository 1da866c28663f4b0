/*
 * Reads SQLite databases through the ODBC driver and compares the resulting cells, column names
 * and errors with expected texts. Each test makes a database in a temporary folder, writes a data
 * link naming the driver and that database, and hands the link's connection string to an AdoQuery
 * before any statement is opened. The two value tests read the same data under dotted and comma
 * formats, because a query receives its formats at construction. The last test sends Cyrillic and
 * accented names both ways.
 */
#include "data/AdoQuery.h"
#include "QueryProbe.h"
#include "support/OdbcDrivers.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <QTemporaryDir>

using namespace quelvane;
using test::openAll;

// Values through the SQLite3 ODBC driver, whose declared sizes and types are only what the table
// says: texts longer than declared, characters beyond the Basic Multilingual Plane, floating point.
TEST(SqliteOdbcData, ValueTexts)
{
    QUELVANE_REQUIRE_SQLITE_ODBC(driver);
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("v.db"));
    // One character of four UTF-8 bytes, which QString holds as two UTF-16 units; a size counted
    // in the wrong unit would cut it in half.
    const QString face = QString::fromUtf8("\xF0\x9F\x98\x80");
    // SQLite does not enforce varchar(3), so the texts are stored whole. The last one repeats "a"
    // plus the face 1500 times: 3000 characters, 4500 UTF-16 units, 7500 UTF-8 bytes. All three
    // texts go into one arg call, so %1 is filled in rows 1 and 3 alike.
    test::makeSqliteDatabase(db, QStringLiteral("create table v(n integer, s varchar(3), "
                                                "f double, day date);"
                                                "insert into v values (1, 'a%1bcdef', 1.5, '2026-03-04');"
                                                "insert into v values (2, '%2', 0.1, '2026-12-31');"
                                                "insert into v values (3, '%1%1%1', 2.5, null);"
                                                "insert into v values (4, '%3', 4.5, null);")
                                     .arg(face, QString(300, QLatin1Char('x')), ("a" + face).repeated(1500))
                                     .toUtf8());
    const std::vector<QStringList> dotted = {
        {"1", "a" + face + "bcdef", "1.5", "04.03.2026"},
        {"2", QString(300, QLatin1Char('x')), "0.1", "31.12.2026"},
        {"3", face.repeated(3), "2.5", ""},
        {"4", ("a" + face).repeated(1500), "4.5", ""},
    };
    // The loop suits the numbers, 1.5 becoming 1,5, but also turns 04.03.2026 into 04,03,2026. The
    // two dates are therefore written over below; null dates are empty and need nothing.
    std::vector<QStringList> comma = dotted;
    for (QStringList& row : comma) {
        for (QString& cell : row)
            cell.replace(QLatin1Char('.'), QLatin1Char(','));
    }
    comma[0][3] = "2026/03/04";
    comma[1][3] = "2026/12/31";
    for (auto [formats, expected] :
         {std::pair{test::dottedFormats(), dotted}, std::pair{test::commaFormats(), comma}}) {
        // A new query for each set of formats, both reading the same database file.
        AdoQuery query(formats);
        query.setConnectionString(test::connectionStringFor(
            test::writeSqliteOdbcDataLink(dir, QStringLiteral("s.udl"), driver, db)));
        const test::Opened opened = openAll(query, QStringLiteral("select n, s, f, day from v order by n"));
        EXPECT_EQ(opened.error, QString());
        EXPECT_EQ(opened.rows, expected);
    }
}

namespace {

// The first row's cells, or the error of the opening or of a read.
QStringList firstRowOrError(AdoQuery& query, const QString& sql)
{
    const test::Opened opened = openAll(query, sql);
    if (!opened.error.isEmpty())
        return {QStringLiteral("error: ") + opened.error};
    // No row gives an empty list, which differs from a list holding one empty cell, so a missing
    // row cannot pass for a NULL value.
    return opened.rows.empty() ? QStringList() : opened.rows[0];
}

} // namespace

// What the driver describes only by the declared type name: decimals as text or floating point,
// bytes; and years below 1000.
TEST(SqliteOdbcData, ValueTextsOfDeclaredTypes)
{
    QUELVANE_REQUIRE_SQLITE_ODBC(driver);
    QTemporaryDir dir;
    struct Case
    {
        // Pasted into the create table statement as the column's declared type.
        const char* type;
        const char* stored; // SQL literal
        const char* dotted;
        const char* comma;
    };
    // The declared scale does not set the rounding: numeric(10,2) still shows 1234.56789 with four
    // decimals, 1234.5679. The 17-digit decimal keeps every digit instead of turning to an
    // exponent, and a text in a decimal column is shown as it is. A blob is refused only when it
    // holds a value; NULL gives an empty cell.
    const Case cases[] = {
        {"decimal(10,3)", "12.345", "12.345", "12,345"},
        {"decimal(12,4)", "1234.56789", "1234.5679", "1234,5679"},
        {"decimal", "12345678901234567", "12345678901234567", "12345678901234567"},
        {"numeric", "-0.00005", "-0.0001", "-0,0001"},
        {"numeric(10,2)", "1234.56789", "1234.5679", "1234,5679"},
        {"numeric", "42", "42", "42"},
        {"money", "1234567.125", "1234567.125", "1234567,125"},
        {"decimal(10,2)", "'soon'", "soon", "soon"},
        {"double", "0.1", "0.1", "0,1"},
        {"blob", "x'00ff'", "error: Unsupported field type (BLOB) in field v",
         "error: Unsupported field type (BLOB) in field v"},
        {"blob", "NULL", "", ""},
        {"date", "'0024-03-05'", "05.03.0024", "0024/03/05"},
        {"timestamp", "'0999-12-31 10:00:00'", "31.12.0999 10:00:00", "0999/12/31 10.00.00"},
    };
    const QString db = dir.filePath(QStringLiteral("types.db"));
    QByteArray script;
    // Each case gets its own table, since the declared type belongs to the column. Case 0 becomes:
    // create table c0(v decimal(10,3)); insert into c0 values(12.345);
    for (std::size_t i = 0; i < std::size(cases); ++i)
        script += QStringLiteral("create table c%1(v %2); insert into c%1 values(%3);")
                      .arg(i)
                      .arg(QString::fromUtf8(cases[i].type), QString::fromUtf8(cases[i].stored))
                      .toUtf8();
    test::makeSqliteDatabase(db, script);
    const QString link = test::writeSqliteOdbcDataLink(dir, QStringLiteral("s.udl"), driver, db);
    // Both queries are reused for all the cases, so the failing blob also shows that the next
    // statement still opens after an error.
    AdoQuery dotted(test::dottedFormats());
    AdoQuery comma(test::commaFormats());
    dotted.setConnectionString(test::connectionStringFor(link));
    comma.setConnectionString(test::connectionStringFor(link));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const QString sql = QStringLiteral("select v from c%1").arg(i);
        EXPECT_EQ(firstRowOrError(dotted, sql), QStringList{QString::fromUtf8(c.dotted)})
            << c.type << " " << c.stored;
        EXPECT_EQ(firstRowOrError(comma, sql), QStringList{QString::fromUtf8(c.comma)})
            << c.type << " " << c.stored;
    }
}

// The driver has no wide entry points: a statement and names beyond ASCII reach it and come back
// unchanged whatever the process locale.
TEST(SqliteOdbcData, StatementsAndNamesBeyondAscii)
{
    QUELVANE_REQUIRE_SQLITE_ODBC(driver);
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("names.db"));
    // The text column has a Cyrillic name and Cyrillic values, so both the metadata and the data
    // carry characters beyond ASCII.
    test::makeSqliteDatabase(db, QStringLiteral("create table t(\"Имя\" text, v integer);"
                                                "insert into t values('Иван', 7);"
                                                "insert into t values('Пётр', 8);")
                                     .toUtf8());
    AdoQuery query(test::dottedFormats());
    query.setConnectionString(
        test::connectionStringFor(test::writeSqliteOdbcDataLink(dir, QStringLiteral("s.udl"), driver, db)));
    // Statement, column names, rows. The first case finds its row only if the quoted name and the
    // literal both arrive intact; the second returns literals and aliases without a table; the
    // third reads stored names and values, with a space inside an alias.
    const std::vector<test::ExpectedOpening> cases = {
        {"SELECT v FROM t WHERE \"Имя\" = 'Иван'", {"v"}, {{"7"}}},
        {"SELECT 'Ж' AS \"Сумма\", 'x' AS \"é\"", {"Сумма", "é"}, {{"Ж", "x"}}},
        {"SELECT \"Имя\", v AS \"Сумма перевода\" FROM t ORDER BY v",
         {"Имя", "Сумма перевода"},
         {{"Иван", "7"}, {"Пётр", "8"}}},
    };
    test::expectOpens(query, cases);
}
