// The check as ported plugin checks use it: ranges on the first value and on the duration, the
// detail of -v, the settings' files overridden for one run, and captions any JSON reader reads.
#include "CheckProgram.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

using quelvane::test::builtProgram;
using quelvane::test::expectJq;
using quelvane::test::ProgramRun;
using quelvane::test::runProgram;

namespace {

class CheckJudgement : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_FALSE(builtProgram().isEmpty()) << "QUELVANE_EXECUTABLE is not set";
        db = dir.filePath(QStringLiteral("transfers.db"));
        quelvane::test::makeSqliteDatabase(db, "create table t(id integer, amount decimal(15,2));"
                                               "insert into t values (1, 2.5), (2, 10), (3, 12.25);");
        udl = quelvane::test::writeSqliteDataLink(dir, QStringLiteral("db.udl"), db);
    }

    QString writeSettings(const QString& name, const QByteArray& sql)
    {
        const QString sqlFile = quelvane::test::writeFile(dir, name + QStringLiteral(".sql"), sql);
        return quelvane::test::writeFile(
            dir, name + QStringLiteral(".ini"),
            QStringLiteral("[Params]\nCaption=Desk\nUDL=%1\nSqlfile=%2\n").arg(udl, sqlFile).toUtf8());
    }

    ProgramRun check(const QString& settings, const QStringList& options, const QStringList& environment = {},
                     const QString& workingDir = QString())
    {
        return runProgram(builtProgram(),
                          QStringList{QStringLiteral("--check"), QStringLiteral("--settings"), settings} +
                              options,
                          workingDir.isEmpty() ? dir.path() : workingDir, QString(), environment);
    }

    QTemporaryDir dir;
    QString db;
    QString udl;
};

bool haveLocale(const char* name)
{
    QProcess locale;
    locale.start(QStringLiteral("locale"), {QStringLiteral("-a")});
    return locale.waitForFinished(10000) &&
           QString::fromLocal8Bit(locale.readAllStandardOutput()).contains(QLatin1String(name));
}

} // namespace

// check_pgsql -W/-C and check_mysql_query -w/-c ported: the first row's first value is judged, the
// row count then has no range unless one is given, and a value that cannot be judged is UNKNOWN to
// a plugin engine and a failure to every other reader.
TEST_F(CheckJudgement, RangesOnTheFirstValueAndTheDuration)
{
    struct Case
    {
        const char* name;
        const char* sql;
        QStringList options;
        int nagiosExit;
        const char* nagiosHas; // the status line with its performance data
        int jsonExit;
        const char* jsonIs; // a jq condition
    };
    const Case cases[] = {
        {"count under the warning",
         "select count(*) from t",
         {"--value-warning", "5"},
         0,
         "QUELVANE OK - value 3 | rows=1;;;0; value=3;5;;; time=",
         0,
         R"(.value == 3 and .state == "OK")"},
        {"count over the warning",
         "select count(*) from t",
         {"--value-warning", "2", "--value-critical", "5"},
         1,
         "QUELVANE WARNING - value 3 | rows=1;;;0; value=3;2;5;; time=",
         1,
         R"(.value == 3 and .state == "WARNING" and .status == "waiting")"},
        {"count over the critical",
         "select count(*) from t",
         {"-c", "5", "--value-critical", "@3:"},
         2,
         "QUELVANE CRITICAL - value 3 | rows=1;;5;0; value=3;;@3:;; time=",
         2,
         R"(.state == "CRITICAL")"},
        // A range given on the row count still counts beside the value's.
        {"rows warn, value quiet",
         "select id from t order by id",
         {"-w", "0", "--value-critical", "5"},
         1,
         "QUELVANE WARNING - value 1 | rows=3;0;;0; value=1;;5;; time=",
         1,
         R"(.value == 1 and .row_count == 3)"},
        {"a decimal",
         "select amount from t order by amount desc",
         {"--value-warning", "12"},
         1,
         "QUELVANE WARNING - value 12.25 | rows=3;;;0; value=12.25;12;;; time=",
         1,
         R"(.value == 12.25)"},
        {"no row",
         "select id from t where 0",
         {"--value-warning", "5"},
         3,
         "QUELVANE UNKNOWN - no row to take the value from | time=",
         2,
         R"(.status == "failed" and .state == "CRITICAL" and .value == null and (.error | test("no row")))"},
        {"a text",
         "select 'many'",
         {"--value-critical", "5"},
         3,
         "QUELVANE UNKNOWN - the value 'many' is not a number | time=",
         2,
         R"(.status == "failed" and (.error | test("'many' is not a number")))"},
        {"NULL",
         "select null",
         {"--value-critical", "5"},
         3,
         "QUELVANE UNKNOWN - the value is NULL, not a number",
         2,
         R"(.status == "failed")"},
        // A statement that fails is a failure, not an unjudged value.
        {"failing statement",
         "select nothere from t",
         {"--value-critical", "5"},
         2,
         "QUELVANE CRITICAL - no such column: nothere",
         2,
         R"(.status == "failed")"},
        // Seconds the check took: no check here takes 60 s, every check takes more than 0.
        {"time quiet",
         "select id from t where 0",
         {"--time-warning", "60"},
         0,
         "QUELVANE OK - no transfers waiting | rows=0;0;;0; time=",
         0,
         R"(.state == "OK")"},
        {"time over",
         "select id from t where 0",
         {"--time-warning", "30", "--time-critical", "0"},
         2,
         "QUELVANE CRITICAL - no transfers waiting, took ",
         2,
         R"(.state == "CRITICAL" and .error == null)"},
    };
    QUELVANE_REQUIRE_TOOL(jq, "jq");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString settings = writeSettings(QStringLiteral("value"), c.sql);
        const ProgramRun nagios = check(settings, c.options + QStringList{"--format", "nagios"});
        EXPECT_EQ(nagios.exitCode, c.nagiosExit) << nagios.out.toStdString();
        EXPECT_TRUE(nagios.out.startsWith(QString::fromUtf8(c.nagiosHas))) << nagios.out.toStdString();
        EXPECT_EQ(nagios.err, QString());
        const ProgramRun json = check(settings, c.options + QStringList{"--format", "json"});
        EXPECT_EQ(json.exitCode, c.jsonExit);
        expectJq(jq, json.out, c.jsonIs);
        // csv tells an unjudged value as any failure: the status and standard error.
        const ProgramRun csv = check(settings, c.options);
        EXPECT_EQ(csv.exitCode, c.jsonExit);
        const bool failed = json.out.contains(QLatin1String(R"("status": "failed")"));
        EXPECT_EQ(csv.err.isEmpty(), !failed) << csv.err.toStdString();
        if (failed) {
            EXPECT_TRUE(json.out.contains(csv.err.trimmed().section(QLatin1String("quelvane: "), 1)))
                << "the same reason: " << csv.err.toStdString();
        }
    }
}

// The value is read as the grid shows it, with the regional decimal separator; the performance
// data and the JSON (its cells too) carry the plain number whatever the locale.
TEST_F(CheckJudgement, ValueInALocaleWithADecimalComma)
{
    if (!haveLocale("de_DE.utf8")) {
        if (quelvane::test::suiteRequiresAllComponents())
            FAIL() << "the locale de_DE.UTF-8 is required (scripts/services/locales.sh)";
        GTEST_SKIP() << "no de_DE.UTF-8 locale here";
    }
    QUELVANE_REQUIRE_TOOL(jq, "jq");
    const QString settings =
        writeSettings(QStringLiteral("comma"), "select amount from t order by amount desc");
    const QStringList german{QStringLiteral("LC_ALL=de_DE.UTF-8")};
    const QStringList options{"--value-warning", "12", "--value-critical", "12.5"};
    const ProgramRun nagios = check(settings, options + QStringList{"--format", "nagios"}, german);
    EXPECT_EQ(nagios.exitCode, 1);
    EXPECT_TRUE(nagios.out.startsWith(QStringLiteral("QUELVANE WARNING - value 12,25 | rows=3;;;0; "
                                                     "value=12.25;12;12.5;; time=")))
        << nagios.out.toStdString();
    const ProgramRun json = check(settings, options + QStringList{"--format", "json"}, german);
    expectJq(jq, json.out, R"(.value == 12.25 and .rows[0][0] == 12.25)");
}

// -v adds detail and never changes the state: on the status line with -v, as lines of their own
// with -vv, the statement with -vvv (and no more after that).
TEST_F(CheckJudgement, VerboseAddsDetailAndKeepsTheState)
{
    const QString settings = writeSettings(QStringLiteral("verbose"), "select id from t order by id");
    const QString failing = writeSettings(QStringLiteral("failing"), "select nothere from t");
    const QString note = QStringLiteral(" (settings %1)").arg(settings);
    struct Case
    {
        QString settings;
        QStringList verbose;
        int exitCode;
        QString statusLine; // before the performance data
        QStringList lines;  // lines the output holds
        QStringList absent; // and lines it does not
    };
    const QStringList setUp{QStringLiteral("settings: ") + settings,
                            QStringLiteral("caption: Desk"),
                            QStringLiteral("data link: ") + udl,
                            QStringLiteral("statement file: ") + dir.filePath(QStringLiteral("verbose.sql")),
                            QStringLiteral("ranges: rows warning 0"),
                            QStringLiteral("timeout: none")};
    const QString statement = QStringLiteral("statement: select id from t order by id");
    const Case cases[] = {
        {settings,
         {},
         1,
         "QUELVANE WARNING - 3 transfers waiting",
         {"id", "3"},
         setUp + QStringList{statement}},
        {settings, {"-v"}, 1, "QUELVANE WARNING - 3 transfers waiting" + note, {"id"}, setUp},
        {settings,
         {"--verbose", "--verbose"},
         1,
         "QUELVANE WARNING - 3 transfers waiting" + note,
         setUp,
         {statement}},
        {settings,
         {"-vvv"},
         1,
         "QUELVANE WARNING - 3 transfers waiting" + note,
         setUp + QStringList{statement},
         {}},
        {settings,
         {"-vvvv", "-v"},
         1,
         "QUELVANE WARNING - 3 transfers waiting" + note,
         setUp + QStringList{statement},
         {}},
        {failing,
         {"-vv"},
         2,
         QStringLiteral("QUELVANE CRITICAL - no such column: nothere (settings %1)").arg(failing),
         {QStringLiteral("settings: ") + failing},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.verbose.join(QLatin1Char(' ')).toStdString());
        const ProgramRun run = check(c.settings, c.verbose + QStringList{"--format", "nagios"});
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(run.err, QString());
        const QStringList lines = run.out.split(QLatin1Char('\n'));
        EXPECT_EQ(lines.front().section(QLatin1String(" | "), 0, 0), c.statusLine) << run.out.toStdString();
        for (const QString& line : c.lines)
            EXPECT_TRUE(lines.contains(line)) << line.toStdString() << " in\n" << run.out.toStdString();
        for (const QString& line : c.absent)
            EXPECT_FALSE(lines.contains(line)) << line.toStdString() << " in\n" << run.out.toStdString();
    }

    // Elsewhere the detail goes where the format has room for it: csv's standard error, json's
    // "detail"; the rows stay as they were.
    const ProgramRun csv = check(settings, {"-vv"});
    EXPECT_EQ(csv.exitCode, 1);
    EXPECT_EQ(csv.out, QStringLiteral("id\n1\n2\n3\n"));
    EXPECT_TRUE(csv.err.contains(QStringLiteral("quelvane: caption: Desk\n"))) << csv.err.toStdString();
    QUELVANE_REQUIRE_TOOL(jq, "jq");
    const ProgramRun json = check(settings, {"-vv", "--format", "json"});
    EXPECT_EQ(json.exitCode, 1);
    EXPECT_EQ(json.err, QString());
    expectJq(jq, json.out, R"(.state == "WARNING" and (.detail | index("caption: Desk")) != null)");
}

// One settings file for many checks: --udl and --sqlfile stand for its keys for one run. A relative
// name is taken against the folder the check runs in, and an error about it names that folder
// (engines start checks in "/").
TEST_F(CheckJudgement, FilesOverriddenForOneRunAndRelativeNames)
{
    const QString none =
        quelvane::test::writeFile(dir, QStringLiteral("none.sql"), "select id from t where 0");
    const QString shared = quelvane::test::writeFile(
        dir, QStringLiteral("shared.ini"),
        QStringLiteral("[Params]\nCaption=Desk\nUDL=absent.udl\nSqlfile=absent.sql\n").toUtf8());
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    const QString sub = dir.filePath(QStringLiteral("sub"));
    struct Case
    {
        const char* name;
        QStringList options;
        QString workingDir;
        int exitCode;
        QString out;
        QString errHas; // empty: standard error stays empty
    };
    const Case cases[] = {
        {"the settings' files", {}, dir.path(), 2, {}, dir.filePath(QStringLiteral("absent.sql"))},
        {"both overridden", {"--udl", udl, "--sqlfile", none}, sub, 0, "id\n", {}},
        {"relative names", {"--udl=db.udl", "--sqlfile", "none.sql"}, dir.path(), 0, "id\n", {}},
        {"relative names elsewhere",
         {"--udl=db.udl", "--sqlfile", "none.sql"},
         sub,
         2,
         {},
         QDir(sub).filePath(QStringLiteral("none.sql"))},
        {"from /", {"--udl", udl, "--sqlfile", "none.sql"}, "/", 2, {}, "'/none.sql'"},
        {"data link from /", {"--udl", "db.udl", "--sqlfile", none}, "/", 2, {}, "/db.udl"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramRun run = check(shared, c.options, {}, c.workingDir);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
        EXPECT_EQ(run.out, c.out);
        if (c.errHas.isEmpty())
            EXPECT_EQ(run.err, QString());
        else
            EXPECT_TRUE(run.err.contains(c.errHas)) << run.err.toStdString();
    }
    // A settings file named relatively is the one in the folder the check runs in.
    const ProgramRun missing = runProgram(builtProgram(), {"--check", "--settings", "shared.ini"}, sub);
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_TRUE(missing.err.contains(QDir(sub).filePath(QStringLiteral("shared.ini"))))
        << missing.err.toStdString();
}

// A settings file as Windows writes it (UTF-16LE) whose caption holds a lone surrogate: every JSON
// reader still reads the check.
TEST_F(CheckJudgement, LoneSurrogateCaptionInJson)
{
    QUELVANE_REQUIRE_TOOL(jq, "jq");
    const QString sqlFile =
        quelvane::test::writeFile(dir, QStringLiteral("q.sql"), "select id from t where 0");
    const QString text = QStringLiteral("[Params]\r\nCaption=lone") + QChar(0xD800) +
                         QStringLiteral("sur\r\nUDL=%1\r\nSqlfile=%2\r\n").arg(udl, sqlFile);
    QByteArray utf16("\xFF\xFE", 2);
    for (const QChar c : text) {
        utf16.append(static_cast<char>(c.unicode() & 0xFF));
        utf16.append(static_cast<char>(c.unicode() >> 8));
    }
    const QString settings = quelvane::test::writeFile(dir, QStringLiteral("utf16.ini"), utf16);
    const ProgramRun run = check(settings, {"--format", "json"});
    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString();
    expectJq(jq, run.out, R"(.caption == "lone\ufffdsur" and .state == "OK")");
}
