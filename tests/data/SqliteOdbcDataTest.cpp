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
    const QString face = QString::fromUtf8("\xF0\x9F\x98\x80");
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
    std::vector<QStringList> comma = dotted;
    for (QStringList& row : comma) {
        for (QString& cell : row)
            cell.replace(QLatin1Char('.'), QLatin1Char(','));
    }
    comma[0][3] = "2026/03/04";
    comma[1][3] = "2026/12/31";
    for (auto [formats, expected] :
         {std::pair{test::dottedFormats(), dotted}, std::pair{test::commaFormats(), comma}}) {
        AdoQuery query(formats);
        query.setConnectionString(test::connectionStringFor(
            test::writeSqliteOdbcDataLink(dir, QStringLiteral("s.udl"), driver, db)));
        const test::Opened opened = openAll(query, QStringLiteral("select n, s, f, day from v order by n"));
        EXPECT_EQ(opened.error, QString());
        EXPECT_EQ(opened.rows, expected);
    }
}
