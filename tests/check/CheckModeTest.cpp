#include "support/Postgres.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

namespace {

struct ProgramRun
{
    int exitCode = -1;
    QString out;
    QString err;
};

QString builtProgram()
{
    return qEnvironmentVariable("QUELVANE_EXECUTABLE");
}

// The program as a cron job starts it: no display of any kind. Its standard output goes to
// outputFile when one is named.
ProgramRun runProgram(const QString& program, const QStringList& arguments, const QString& workingDir,
                      const QString& outputFile = QString())
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(workingDir);
    if (!outputFile.isEmpty())
        process.setStandardOutputFile(outputFile);
    process.start(program, arguments);
    ProgramRun run;
    if (!process.waitForFinished(30000)) {
        ADD_FAILURE() << "quelvane did not finish: " << process.errorString().toStdString();
        process.kill();
        process.waitForFinished(5000);
        return run;
    }
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    run.exitCode = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

class CheckMode : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_FALSE(builtProgram().isEmpty()) << "QUELVANE_EXECUTABLE is not set";
    }

    // A settings file naming the data link and the statement file by full path.
    QString writeSettings(const QString& udl, const QString& sqlFile,
                          const QString& timer = QStringLiteral("5000"))
    {
        return quelvane::test::writeFile(
            dir, QStringLiteral("quelvane.ini"),
            QStringLiteral("[Params]\nCaption=Check\nTimer=%1\nUDL=%2\nSqlfile=%3\n")
                .arg(timer, udl, sqlFile)
                .toUtf8());
    }

    QString writeStatement(const QByteArray& sql)
    {
        return quelvane::test::writeFile(dir, QStringLiteral("query.sql"), sql);
    }

    ProgramRun check(const QString& settings)
    {
        return runProgram(builtProgram(), {QStringLiteral("--check"), QStringLiteral("--settings"), settings},
                          dir.path());
    }

    QTemporaryDir dir;
};

struct Case
{
    const char* name;
    const char* sql; // nullptr: no statement file
    bool dataLink;   // false: the data-link file named in the settings does not exist
    const char* timer;
    int exitCode;
    const char* out;
    const char* errHas; // nullptr: standard error stays empty
};

const char* const QuotedRows = "id,payee,note\n"
                               "1,\"ООО \"\"Ромашка\"\"\",\"a,b\"\n"
                               "2,Петров,\n"
                               "3,\" lead\",\"line\nbreak\"\n";

void expectRun(const Case& c, const ProgramRun& run)
{
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
    EXPECT_EQ(run.out, QString::fromUtf8(c.out));
    if (c.errHas)
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.errHas))) << run.err.toStdString();
    else
        EXPECT_EQ(run.err, QString()) << run.err.toStdString();
}

} // namespace

TEST_F(CheckMode, ExitStatusAndOutputOverSqlite)
{
    const QString db = dir.filePath(QStringLiteral("transfers.db"));
    quelvane::test::makeSqliteDatabase(db,
                                       "create table t(id integer, payee text, note text);"
                                       "insert into t values(1, 'ООО \"Ромашка\"', 'a,b');"
                                       "insert into t values(2, 'Петров', null);"
                                       "insert into t values(3, ' lead', 'line' || char(10) || 'break');");
    const QString udl = quelvane::test::writeSqliteDataLink(dir, QStringLiteral("db.udl"), db);
    const Case cases[] = {
        {"no rows", "select id, payee from t where 0", true, "5000", 0, "id,payee\n", nullptr},
        {"rows that need quoting", "select id, payee, note from t order by id", true, "5000", 1, QuotedRows,
         nullptr},
        {"failing statement", "select nothere from t", true, "5000", 2, "", "no such column"},
        {"missing statement file", nullptr, true, "5000", 2, "", "query.sql"},
        {"missing data-link file", "select id from t", false, "5000", 2, "", "absent.udl"},
        {"bad Timer", "select id, payee, note from t order by id", true, "10s", 1, QuotedRows,
         "'10s' is not a valid integer value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(dir.filePath(QStringLiteral("query.sql")));
        const QString sqlFile = c.sql ? writeStatement(c.sql) : dir.filePath(QStringLiteral("query.sql"));
        const ProgramRun run =
            check(writeSettings(c.dataLink ? udl : dir.filePath(QStringLiteral("absent.udl")), sqlFile,
                                QString::fromLatin1(c.timer)));
        expectRun(c, run);
    }
}

// A monitoring system that reads only the exit status must not take rows that never reached their
// reader for an answer.
TEST_F(CheckMode, OutputThatCannotBeWrittenFailsTheCheck)
{
    const QString full = QStringLiteral("/dev/full");
    if (!QFile::exists(full))
        GTEST_SKIP() << "no /dev/full here";
    const QString db = dir.filePath(QStringLiteral("transfers.db"));
    quelvane::test::makeSqliteDatabase(db, "create table t(id integer); insert into t values(7);");
    const QString udl = quelvane::test::writeSqliteDataLink(dir, QStringLiteral("db.udl"), db);
    for (const char* sql : {"select id from t where 0", "select id from t"}) {
        SCOPED_TRACE(sql);
        const QString settings = writeSettings(udl, writeStatement(sql));
        const ProgramRun run =
            runProgram(builtProgram(), {QStringLiteral("--check"), QStringLiteral("--settings"), settings},
                       dir.path(), full);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.err.contains(QStringLiteral("standard output"))) << run.err.toStdString();
    }
}

TEST_F(CheckMode, SettingsBesideTheExecutableAndNamesAgainstTheCurrentFolder)
{
    // A copy of the program in a folder of its own, with its settings beside it.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("bin")));
    const QString program = dir.filePath(QStringLiteral("bin/quelvane"));
    ASSERT_TRUE(QFile::copy(builtProgram(), program));
    quelvane::test::writeMonitorFiles(dir, "create table t(id integer); insert into t values(7);",
                                      "select id from t");
    quelvane::test::writeFile(dir, QStringLiteral("bin/quelvane.ini"),
                              "[Params]\nUDL=tramesk.udl\nSqlfile=query.sql\n");

    const ProgramRun run = runProgram(program, {QStringLiteral("--check")}, dir.path());
    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    EXPECT_EQ(run.out, QStringLiteral("id\n7\n"));

    // A settings file named on the command line must exist: the defaults would hide the mistake.
    const ProgramRun missing = check(dir.filePath(QStringLiteral("nowhere.ini")));
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_TRUE(missing.err.contains(QStringLiteral("nowhere.ini"))) << missing.err.toStdString();
    EXPECT_EQ(missing.out, QString());
}

TEST_F(CheckMode, ExitStatusAndOutputOverPostgresThroughOdbc)
{
    QUELVANE_REQUIRE_POSTGRES(server);
    const QString udl = server.writeDataLink(dir, QStringLiteral("pg.udl"));
    const char* const rows = "select * from (values (1, 'ООО \"Ромашка\"', 'a,b'), (2, 'Петров', null), "
                             "(3, ' lead', E'line\\nbreak')) as t(id, payee, note)";
    const QByteArray ordered = QByteArray(rows) + " order by id";
    const QByteArray none = QByteArray(rows) + " where id < 0";
    const Case cases[] = {
        {"no rows", none.constData(), true, "0", 0, "id,payee,note\n", nullptr},
        {"rows that need quoting", ordered.constData(), true, "0", 1, QuotedRows, nullptr},
        {"failing statement", "select id from no_such_table", true, "0", 2, "", "no_such_table"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramRun run = check(writeSettings(udl, writeStatement(c.sql), QString::fromLatin1(c.timer)));
        expectRun(c, run);
    }
}

TEST_F(CheckMode, WrongPasswordFailsWithoutShowingIt)
{
    QUELVANE_REQUIRE_POSTGRES(server);
    const QString wrong = QStringLiteral("Wr0ng;Secret=") + server.password.left(3) + QStringLiteral("zz");
    const QString udl = server.writeDataLink(dir, QStringLiteral("pg.udl"), wrong);
    const ProgramRun run = check(writeSettings(udl, writeStatement("select 1 as one")));
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, QString());
    EXPECT_FALSE(run.err.trimmed().isEmpty());
    for (const QString& secret :
         {wrong, server.password, QStringLiteral("PWD="), QStringLiteral("Password=")}) {
        EXPECT_FALSE(run.err.contains(secret, Qt::CaseInsensitive)) << run.err.toStdString();
        EXPECT_FALSE(run.out.contains(secret, Qt::CaseInsensitive));
    }
}

TEST_F(CheckMode, HelpVersionAndUnknownOptions)
{
    struct OptionCase
    {
        QStringList arguments;
        int exitCode;
        QString outHas; // empty: standard output stays empty
        QString errHas; // empty: standard error stays empty
    };
    const OptionCase cases[] = {
        {{"--help"}, 0, "--check", {}},
        {{"--version"}, 0, QStringLiteral("quelvane %1\n").arg(QStringLiteral(QUELVANE_VERSION)), {}},
        {{"--bogus"}, 2, {}, "'--bogus'"},
        {{"--check", "--bogus"}, 2, {}, "'--bogus'"},
        {{"--check", "--settings"}, 2, {}, "'--settings'"},
        {{"--settings", "quelvane.ini"}, 2, {}, "'--check'"},
        {{"stray"}, 2, {}, "'stray'"},
        // Qt's own options are passed over on the way to the one that is wrong.
        {{"-platform", "offscreen", "--frob"}, 2, {}, "'--frob'"},
        // Without arguments it is still the monitor, which needs a display.
        {{}, 2, {}, "no graphical display"},
    };
    for (const OptionCase& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        const ProgramRun run = runProgram(builtProgram(), c.arguments, dir.path());
        EXPECT_EQ(run.exitCode, c.exitCode);
        if (c.outHas.isEmpty())
            EXPECT_EQ(run.out, QString());
        else
            EXPECT_TRUE(run.out.contains(c.outHas)) << run.out.toStdString();
        if (c.errHas.isEmpty()) {
            EXPECT_EQ(run.err, QString());
        } else {
            EXPECT_TRUE(run.err.contains(c.errHas)) << run.err.toStdString();
            EXPECT_EQ(run.err.count(QLatin1Char('\n')), 1) << "one line: " << run.err.toStdString();
        }
    }
}
