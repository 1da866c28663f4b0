// The check's json and openmetrics carry machine values, whatever the locale of the shell or cron
// job that runs it; csv keeps the regional texts the grid shows.
#include "CheckProgram.h"
#include "support/Postgres.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

using quelvane::test::builtProgram;
using quelvane::test::expectJq;
using quelvane::test::ProgramRun;
using quelvane::test::runProgram;

namespace {

// Looks for the name as a substring of what "locale -a" prints, so it must be spelled as that tool
// spells it: "de_DE.utf8", although LC_ALL is later set to "de_DE.UTF-8", which glibc takes as the
// same locale. A tool that cannot start or takes over ten seconds counts as a missing locale.
bool haveLocale(const char* name)
{
    QProcess locale;
    locale.start(QStringLiteral("locale"), {QStringLiteral("-a")});
    return locale.waitForFinished(10000) &&
           QString::fromLocal8Bit(locale.readAllStandardOutput()).contains(QLatin1String(name));
}

// One row of every kind, the same values on every road.
const char* const SqliteTable =
    "create table t(id integer, amount decimal(12,2), rate double, flag boolean, off boolean, day date, "
    "at time, stamp datetime, midnight datetime, missing text, name text, big integer, small numeric, "
    "payee text);"
    "insert into t values (1, 125000.50, 0.1 + 0.2, 1, 0, '2026-12-30', '13:45:00', '2026-12-30 13:45:07', "
    "'2026-12-31 00:00:00', null, '12', 9007199254740993, -0.001, 'Петров');";
const char* const SqliteRow = "select id, amount, rate, flag, off, day, at, stamp, midnight, missing, name, "
                              "big, small, payee from t";
// "::" stands for one colon in a statement file: casts are written out.
const char* const PostgresRow =
    "select 1 as id, cast(125000.50 as numeric(12,2)) as amount, cast(0.1 as float8) + cast(0.2 as float8) "
    "as rate, true as flag, false as off, date '2026-12-30' as day, time '13:45:00' as at, "
    "timestamp '2026-12-30 13:45:07' as stamp, timestamp '2026-12-31 00:00:00' as midnight, "
    "cast(null as text) as missing, text '12' as name, cast(9007199254740993 as int8) as big, "
    "-0.001 as small, text 'Петров' as payee";

// Adjacent literals join into one JSON array, and the spaces after the commas count, because the
// output is compared as text.
const char* const Fields = R"(["id", "amount", "rate", "flag", "off", "day", "at", "stamp", "midnight", )"
                           R"("missing", "name", "big", "small", "payee"])";
// Every digit, true and false, ISO 8601, null; a text of digits stays a string.
const char* const Row =
    R"([1, 125000.5, 0.30000000000000004, true, false, "2026-12-30", "13:45:00", )"
    R"("2026-12-30T13:45:07", "2026-12-31T00:00:00", null, "12", 9007199254740993, -0.001, )"
    R"("Петров"])";

// Replaces the two values that differ between runs with a bare T. The result is no longer JSON, so
// it serves the text comparison while jq receives the unmasked output.
QString masked(QString out)
{
    // Example: "duration_ms": 17 becomes "duration_ms": T. Anything but digits there stays as it
    // is and makes the comparison fail.
    out.replace(QRegularExpression(QStringLiteral(R"("duration_ms": \d+)")),
                QStringLiteral(R"("duration_ms": T)"));
    // The match stops at the next quote, so the fields after the time remain and are still
    // compared.
    out.replace(QRegularExpression(QStringLiteral(R"("checked_at": "[^"]*")")),
                QStringLiteral(R"("checked_at": T)"));
    return out;
}

} // namespace

// The same check in the C, German and Russian locales, over native SQLite and over PostgreSQL by
// libpq and by psqlODBC: byte for byte the same JSON; a value that cannot be judged is named in
// the openmetrics reason by its machine text.
TEST(MachineValues, SameJsonInEveryLocaleOverEveryRoad)
{
    // Checked before any server or file is needed. The C locale is not in the list because every
    // system has it.
    for (const char* name : {"de_DE.utf8", "ru_RU.utf8"}) {
        if (!haveLocale(name)) {
            if (quelvane::test::suiteRequiresAllComponents())
                FAIL() << "the locale " << name << " is required (scripts/services/locales.sh)";
            GTEST_SKIP() << "no locale " << name << " here";
        }
    }
    QUELVANE_REQUIRE_TOOL(jq, "jq");
    QUELVANE_REQUIRE_POSTGRES(server);
    ASSERT_FALSE(builtProgram().isEmpty()) << "QUELVANE_EXECUTABLE is not set";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString db = dir.filePath(QStringLiteral("machine.db"));
    quelvane::test::makeSqliteDatabase(db, SqliteTable);

    struct Road
    {
        // Also the prefix of the road's file names, so it must be unique among the roads.
        const char* name;
        QString udl;
        const char* rowSql;
        const char* dateSql; // a first value that is no number
    };
    // Both PostgreSQL roads run the same statement on the same server, so a difference in their
    // JSON comes from the way the values were fetched. The SQLite date is selected from the table
    // because a column there has a declared type, which a plain literal lacks.
    const Road roads[] = {
        {"sqlite", quelvane::test::writeSqliteDataLink(dir, QStringLiteral("sqlite.udl"), db), SqliteRow,
         "select day from t"},
        {"libpq", server.writeLibpqDataLink(dir, QStringLiteral("libpq.udl"), server.password), PostgresRow,
         "select date '2026-12-30' as day"},
        {"psqlodbc", server.writeDataLink(dir, QStringLiteral("odbc.udl")), PostgresRow,
         "select date '2026-12-30' as day"},
    };
    const char* const locales[] = {"C", "de_DE.UTF-8", "ru_RU.UTF-8"};
    // Built once, outside the loops: three roads in three locales are held to this one text, which
    // is what proves them equal to each other. The T marks are those that masked puts in.
    const QString expected =
        QStringLiteral("{\"caption\": \"Machine\", \"fields\": %1, \"rows\": [\n  %2\n], "
                       "\"row_count\": 1, \"duration_ms\": T, \"checked_at\": T, "
                       "\"error\": null, \"status\": \"waiting\", \"state\": \"WARNING\"}\n")
            .arg(QString::fromUtf8(Fields), QString::fromUtf8(Row));
    for (const Road& road : roads) {
        const QString prefix = QString::fromLatin1(road.name);
        const QString sqlFile =
            quelvane::test::writeFile(dir, prefix + QStringLiteral(".sql"), QByteArray(road.rowSql));
        const QString dateFile =
            quelvane::test::writeFile(dir, prefix + QStringLiteral("-date.sql"), QByteArray(road.dateSql));
        // The settings name the statement with the full row; the openmetrics run below replaces it
        // through --sqlfile.
        const QString settings =
            quelvane::test::writeFile(dir, prefix + QStringLiteral(".ini"),
                                      QStringLiteral("[Params]\nCaption=Machine\nUDL=%1\nSqlfile=%2\n")
                                          .arg(road.udl, sqlFile)
                                          .toUtf8());
        for (const char* locale : locales) {
            SCOPED_TRACE(QStringLiteral("%1 in %2").arg(prefix, QLatin1String(locale)).toStdString());
            // LC_ALL takes precedence over LANG and the other LC_ variables, so the locale of the
            // shell running the tests has no effect.
            const QStringList environment{QStringLiteral("LC_ALL=") + QLatin1String(locale)};
            // Holds the road and locale of this pass fixed, so that the two runs below differ just
            // in their options.
            const auto check = [&](const QStringList& options) {
                return runProgram(
                    builtProgram(),
                    QStringList{QStringLiteral("--check"), QStringLiteral("--settings"), settings} + options,
                    dir.path(), QString(), environment);
            };
            // One row is waiting, which is a WARNING, hence the exit code 1 and the "state" in the
            // expected text.
            const ProgramRun json = check({QStringLiteral("--format"), QStringLiteral("json")});
            EXPECT_EQ(json.exitCode, 1);
            EXPECT_EQ(json.err, QString());
            EXPECT_EQ(masked(json.out).toStdString(), expected.toStdString());
            // The text comparison fixes the digits; this one shows that a JSON reader gets the
            // right types and values. For position 11 it asks for the type alone, since a reader
            // that keeps numbers as doubles could not tell 9007199254740993 from its neighbour.
            expectJq(
                jq, json.out,
                R"(.rows[0] | .[0] == 1 and .[1] == 125000.5 and .[2] == 0.30000000000000004 and )"
                R"(.[3] == true and .[4] == false and .[5] == "2026-12-30" and .[6] == "13:45:00" and )"
                R"(.[7] == "2026-12-30T13:45:07" and .[8] == "2026-12-31T00:00:00" and .[9] == null and )"
                R"(.[10] == "12" and (.[11] | type) == "number" and .[12] == -0.001)");

            // The value limit makes the program judge the first value, and the date cannot be
            // judged. The expected exit code is still 0, with the problem told in the reason. That
            // reason must show 2026-12-30 in the German locale too, where the csv output has
            // 30.12.2026.
            const ProgramRun metrics = check({QStringLiteral("--format"), QStringLiteral("openmetrics"),
                                              QStringLiteral("--value-warning"), QStringLiteral("1"),
                                              QStringLiteral("--sqlfile"), dateFile});
            EXPECT_EQ(metrics.exitCode, 0);
            EXPECT_TRUE(
                metrics.out.contains(QStringLiteral(R"(reason="the value '2026-12-30' is not a number")")))
                << metrics.out.toStdString();
        }
        // The rows as people read them stay in the user's formats.
        const ProgramRun csv =
            runProgram(builtProgram(), {QStringLiteral("--check"), QStringLiteral("--settings"), settings},
                       dir.path(), QString(), {QStringLiteral("LC_ALL=de_DE.UTF-8")});
        // The leading line break ties the match to the start of a row. German decimals use a
        // comma, which is also the separator, so those values are quoted: 125000.50 appears as
        // "125000,5" and 0.30000000000000004 as "0,3".
        EXPECT_TRUE(
            csv.out.contains(QStringLiteral("\n1,\"125000,5\",\"0,3\",True,False,30.12.2026,13:45:00,")))
            << prefix.toStdString() << ": " << csv.out.toStdString();
    }
}
