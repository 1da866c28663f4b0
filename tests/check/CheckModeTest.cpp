/*
 * Runs the built program as a child process and judges it by what a caller sees: exit status,
 * standard output and standard error. Tests that need data write a database, a data link, a
 * statement and a settings file into the fixture's temporary folder and start the program through
 * check(), or through runProgram() when the run needs its own environment, folder or output. The
 * results go to expectRun() for exact csv, to expectReadByConsumers() for a reader per format, or
 * to expectSameAsFile() for stored outputs. The settings and the statement have fixed file names,
 * so a test has to run one pair before writing the next.
 */
#include "check/CheckWriter.h"
#include "CheckProgram.h"
#include "support/Postgres.h"
#include "support/TestSupport.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using quelvane::test::builtProgram;
using quelvane::test::expectJq;
using quelvane::test::ProgramRun;
using quelvane::test::runProgram;
using quelvane::test::runTool;
using quelvane::test::ToolRun;

QString expectedOutputPath(const QString& name)
{
    // With QUELVANE_SOURCE_DIR unset the path starts at "/tests/check/expected/", so the mistake
    // shows up as an expected output that cannot be opened, with that path in the message.
    return qEnvironmentVariable("QUELVANE_SOURCE_DIR") + QStringLiteral("/tests/check/expected/") + name;
}

// The output is the file's bytes; on a difference, the first lines of a unified diff. With
// QUELVANE_UPDATE_EXPECTED=1 the file is written from the output instead.
void expectSameAsFile(const QByteArray& actual, const QString& path)
{
    // An unset or non-numeric variable reads as 0, so only 1 turns writing on. Nothing is compared
    // in this mode. Where two cases share one expected file the later one wins, so it takes a
    // second run without the variable to show that both agree with it.
    if (qEnvironmentVariableIntValue("QUELVANE_UPDATE_EXPECTED") == 1) {
        QFile out(path);
        // A fatal assertion leaves this function only; the caller's loop goes on to its next case,
        // so one file that cannot be opened does not hide the others.
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
        out.write(actual);
        return;
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "no expected output " << path.toStdString();
    const QByteArray expected = file.readAll();
    if (actual == expected)
        return;
    // diff needs two files to read, so the output gets one of its own; the folder goes away with
    // this object when the function returns.
    QTemporaryDir scratch;
    const QString actualPath = scratch.filePath(QStringLiteral("actual"));
    QFile written(actualPath);
    if (written.open(QIODevice::WriteOnly))
        written.write(actual);
    // Closing pushes out what QFile still buffers. Without it diff could read a shortened file and
    // report lines as missing that the program did print.
    written.close();
    QProcess diff;
    diff.start(QStringLiteral("diff"), {QStringLiteral("-u"), path, actualPath});
    // The failure below does not depend on diff: if the tool is absent or takes longer than ten
    // seconds, the test still fails, only with less to read. The cut at 4000 counts bytes, so it
    // may fall inside a Cyrillic letter.
    diff.waitForFinished(10000);
    ADD_FAILURE() << "the output differs from " << path.toStdString() << ":\n"
                  << diff.readAllStandardOutput().left(4000).toStdString();
}

// GoogleTest builds a new object for each test, so no test sees the files of another, and the
// folder is removed when the object is destroyed.
class CheckMode : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, so the bodies may take the folder
        // and the program's path for granted.
        ASSERT_TRUE(dir.isValid());
        ASSERT_FALSE(builtProgram().isEmpty()) << "QUELVANE_EXECUTABLE is not set";
    }

    // A settings file naming the data link and the statement file by full path.
    QString writeSettings(const QString& udl, const QString& sqlFile,
                          const QString& timer = QStringLiteral("5000"))
    {
        // The three values are filled in by one arg() call, which does not look for place markers
        // inside text it has just inserted; a path with a '%2' in it stays as it is. The name is
        // fixed: a test that needs two settings files at once has to write the second under
        // another name, as TimeoutEndsTheWholeCheck does.
        return quelvane::test::writeFile(
            dir, QStringLiteral("quelvane.ini"),
            QStringLiteral("[Params]\nCaption=Check\nTimer=%1\nUDL=%2\nSqlfile=%3\n")
                .arg(timer, udl, sqlFile)
                .toUtf8());
    }

    QString writeStatement(const QByteArray& sql)
    {
        // The name matters beyond this helper: the case with no statement file looks for
        // "query.sql" in the error, and the tests that use writeMonitorFiles() name the same file.
        return quelvane::test::writeFile(dir, QStringLiteral("query.sql"), sql);
    }

    ProgramRun check(const QString& settings, const QStringList& options = {})
    {
        // The options follow the settings, so a case adds to the command line without repeating
        // its start. Tests that redirect standard output or set environment variables call
        // runProgram() directly, because this helper passes neither.
        return runProgram(builtProgram(),
                          QStringList{QStringLiteral("--check"), QStringLiteral("--settings"), settings} +
                              options,
                          dir.path());
    }

    QTemporaryDir dir;
};

// One run in csv, the format when none is named, with all that expectRun() compares. Two tests
// below declare a local Case of their own, which hides this one inside them.
struct Case
{
    const char* name;
    const char* sql; // nullptr: no statement file
    bool dataLink;   // false: the data-link file named in the settings does not exist
    // Text and not a number, so that a case can put a value into the settings that does not parse,
    // such as "10s".
    const char* timer;
    int exitCode;
    // Compared in full, not searched for: an empty text here demands that the program printed
    // nothing, not even the line of field names.
    const char* out;
    const char* errHas; // nullptr: standard error stays empty
};

// Row 1 is quoted for its quotes, which are doubled, and for its comma; row 3 for the leading
// blank and the line break. The NULL in row 2 leaves nothing after the comma. SQLite and
// PostgreSQL are both held to this text, so the two drivers must yield the same bytes.
const char* const QuotedRows = "id,payee,note\n"
                               "1,\"ООО \"\"Ромашка\"\"\",\"a,b\"\n"
                               "2,Петров,\n"
                               "3,\" lead\",\"line\nbreak\"\n";

// Uses only non-fatal checks, so a wrong status still shows what was printed. Error text and exit
// status are independent: the "bad Timer" case has a message on standard error and yet ends with 1
// and its rows.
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

// The status tells three outcomes apart: 0 for no rows, 1 for rows waiting, 2 for a check that
// failed. With no rows the field names are still printed; with a failure before the first row
// standard output stays empty. A Timer that does not parse is reported but does not fail the
// check.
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
        // The statement of the case before would otherwise still be there, and "missing statement
        // file" would run "select nothere from t" and fail for the wrong reason. Removing a file
        // that does not exist just returns false, so the first case needs no exception.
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
    // A Linux device that accepts being opened and then refuses each write as if the disk were
    // full.
    const QString full = QStringLiteral("/dev/full");
    if (!QFile::exists(full))
        GTEST_SKIP() << "no /dev/full here";
    const QString db = dir.filePath(QStringLiteral("transfers.db"));
    quelvane::test::makeSqliteDatabase(db, "create table t(id integer); insert into t values(7);");
    const QString udl = quelvane::test::writeSqliteDataLink(dir, QStringLiteral("db.udl"), db);
    // Written normally these would end with 0 and with 1; both must become 2. The first matters
    // most: with no rows there is still the line of field names to write, and losing it must not
    // pass for "nothing waiting".
    for (const char* sql : {"select id from t where 0", "select id from t"}) {
        SCOPED_TRACE(sql);
        const QString settings = writeSettings(udl, writeStatement(sql));
        // The last argument sends the program's standard output to the device, while standard
        // error is still captured for the message.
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
    // The program sits in bin while the run below starts in the folder above it, so the two places
    // where files might be looked for are different ones.
    const QString program = dir.filePath(QStringLiteral("bin/quelvane"));
    ASSERT_TRUE(QFile::copy(builtProgram(), program));
    quelvane::test::writeMonitorFiles(dir, "create table t(id integer); insert into t values(7);",
                                      "select id from t");
    quelvane::test::writeFile(dir, QStringLiteral("bin/quelvane.ini"),
                              "[Params]\nUDL=tramesk.udl\nSqlfile=query.sql\n");

    // Without --settings the program has to find bin/quelvane.ini by its own location, yet the
    // names inside it lead to the current folder. Taken against the settings file's folder
    // instead, they would point to bin/tramesk.udl and bin/query.sql, which do not exist, and the
    // status would be 2 and not 1.
    const ProgramRun run = runProgram(program, {QStringLiteral("--check")}, dir.path());
    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    EXPECT_EQ(run.out, QStringLiteral("id\n7\n"));

    // A settings file named on the command line must exist: the defaults would hide the mistake.
    const ProgramRun missing = check(dir.filePath(QStringLiteral("nowhere.ini")));
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_TRUE(missing.err.contains(QStringLiteral("nowhere.ini"))) << missing.err.toStdString();
    EXPECT_EQ(missing.out, QString());
}

// A monitoring tool may start the check every minute: it maps Qt Core, never the GUI libraries.
TEST_F(CheckMode, RunsWithoutTheGuiLibraries)
{
    quelvane::test::writeMonitorFiles(dir, "create table t(id integer); insert into t values(7);",
                                      "select id from t");
    const QString udl = dir.filePath(QStringLiteral("tramesk.udl"));
    const QString trace = dir.filePath(QStringLiteral("loaded"));
    // LD_DEBUG=files makes the dynamic linker report each library it maps, and LD_DEBUG_OUTPUT
    // sends the report to a file whose name ends in the process id. That keeps it out of standard
    // error and is why the files are looked up as "loaded.*" below.
    const ProgramRun run =
        runProgram(builtProgram(),
                   {QStringLiteral("--check"), QStringLiteral("--settings"),
                    writeSettings(udl, dir.filePath(QStringLiteral("query.sql")))},
                   dir.path(), QString(),
                   {QStringLiteral("LD_DEBUG=files"), QStringLiteral("LD_DEBUG_OUTPUT=") + trace});
    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    EXPECT_EQ(run.out, QStringLiteral("id\n7\n"));

    QStringList loaded;
    // Takes libraries linked in ("needed by") as well as those opened at run time ("dynamically
    // loaded by"), so a plugin that pulls in a GUI library later is seen too. The captured part is
    // the library's name or path.
    const QRegularExpression opened(QStringLiteral("file=(\\S+) +\\[0\\]; +(needed|dynamically loaded) by"));
    for (const QString& name : QDir(dir.path()).entryList({QStringLiteral("loaded.*")})) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        for (auto match = opened.globalMatch(text); match.hasNext();)
            loaded.append(match.next().captured(1));
    }
    // Guards the loop below, which would pass on an empty list: if the linker's report were
    // missing or worded differently, nothing would match and nothing would be checked.
    ASSERT_TRUE(loaded.contains(QStringLiteral("libQt6Core.so.6"))) << loaded.join(' ').toStdString();
    for (const QString& library : loaded)
        EXPECT_FALSE(library.contains(
            QRegularExpression(QStringLiteral("Qt6(Gui|Widgets|PrintSupport|DBus)|cups|xcb|X11"))))
            << library.toStdString();
}

// The window's module is installed in the modules folder beside the program; a program without it
// says so.
TEST_F(CheckMode, MonitorLoadsItsWindowFromBesideTheProgram)
{
    // The module's path comes from the build. Failing here separates a test run that was not set
    // up from a program that cannot find its window.
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("QUELVANE_WINDOW_MODULE"))
        << "QUELVANE_WINDOW_MODULE is not set";
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("bin")));
    const QString program = dir.filePath(QStringLiteral("bin/quelvane"));
    ASSERT_TRUE(QFile::copy(builtProgram(), program));

    // The copy has no modules folder beside it yet, so this run must stop at loading the window.
    const ProgramRun alone = runProgram(program, {}, dir.path());
    EXPECT_EQ(alone.exitCode, 2);
    EXPECT_TRUE(alone.err.contains(QStringLiteral("cannot load the monitor's window")))
        << alone.err.toStdString();

    // With its module, the monitor starts and meets the missing display.
    const QString module = qEnvironmentVariable("QUELVANE_WINDOW_MODULE");
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("bin/modules")));
    // The module keeps the file name the build gave it. Only this file is new between the two
    // runs, so the change from "cannot load the monitor's window" to "no graphical display" shows
    // that it was found beside the copied program and not in the build folder.
    ASSERT_TRUE(
        QFile::copy(module, dir.filePath(QStringLiteral("bin/modules/")) + QFileInfo(module).fileName()));
    const ProgramRun withWindow = runProgram(program, {}, dir.path());
    EXPECT_EQ(withWindow.exitCode, 2);
    EXPECT_TRUE(withWindow.err.contains(QStringLiteral("no graphical display")))
        << withWindow.err.toStdString();
}

TEST_F(CheckMode, ExitStatusAndOutputOverPostgresThroughOdbc)
{
    QUELVANE_REQUIRE_POSTGRES(server);
    const QString udl = server.writeDataLink(dir, QStringLiteral("pg.udl"));
    // The rows come from a VALUES list, so the test needs no table on the server and leaves
    // nothing behind. The doubled backslash reaches PostgreSQL as E'line\nbreak', and the server
    // makes the line break itself.
    const char* const rows = "select * from (values (1, 'ООО \"Ромашка\"', 'a,b'), (2, 'Петров', null), "
                             "(3, ' lead', E'line\\nbreak')) as t(id, payee, note)";
    // The cases hold bare pointers into these two arrays, so both must stay alive and unchanged
    // until the loop has ended; a temporary in their place would leave the pointers dangling.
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
    // The ';' and '=' are the characters that separate the parts of a connection string, so the
    // password also tries the quoting on its way to the driver. It differs from the real one, of
    // which it takes only the first three characters.
    const QString wrong = QStringLiteral("Wr0ng;Secret=") + server.password.left(3) + QStringLiteral("zz");
    const QString udl = server.writeDataLink(dir, QStringLiteral("pg.udl"), wrong);
    const ProgramRun run = check(writeSettings(udl, writeStatement("select 1 as one")));
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, QString());
    // Keeping the password out must not be achieved by saying nothing: the operator still needs a
    // reason.
    EXPECT_FALSE(run.err.trimmed().isEmpty());
    // The two key names catch a connection string that is echoed with its password masked or
    // altered, where a search for the password alone would find nothing. Case is ignored, so a
    // spelling such as "pwd=" counts as well.
    for (const QString& secret :
         {wrong, server.password, QStringLiteral("PWD="), QStringLiteral("Password=")}) {
        EXPECT_FALSE(run.err.contains(secret, Qt::CaseInsensitive)) << run.err.toStdString();
        EXPECT_FALSE(run.out.contains(secret, Qt::CaseInsensitive));
    }
}

// The command line as engines and operators write it. With --format nagios the answer is a
// plugin's: UNKNOWN (3) for help, version and a line that cannot be understood, told on standard
// output alone; json tells a usage error in its object; elsewhere it goes to standard error.
TEST_F(CheckMode, OptionsAsMonitoringEnginesPassThem)
{
    struct OptionCase
    {
        QStringList arguments;
        int exitCode;
        QString outHas; // empty: standard output stays empty
        QString errHas; // empty: standard error stays empty
    };
    const QString version = QStringLiteral("quelvane %1\n").arg(QStringLiteral(QUELVANE_VERSION));
    // The format counts even when the rest of the line is wrong and wherever it stands: "--warning
    // 5:1" comes before "--format=nagios" and is still answered with 3 on standard output. "-t 0"
    // and "-t0" must give the same message. Of Qt's options near the end, "-platform" takes a
    // value and "-widgetcount" none; if the second swallowed its neighbour, "--frob" would go
    // unnoticed.
    const OptionCase cases[] = {
        {{"--help"}, 0, "-w, --warning RANGE", {}},
        {{"-h"}, 0, "--value-critical RANGE", {}},
        {{"--help", "--format", "nagios"}, 3, "-t, --timeout SECONDS", {}},
        {{"--version"}, 0, version, {}},
        {{"-V", "--check", "--format=nagios"}, 3, version, {}},
        {{"-v"}, 2, {}, "option '-v' works only with '--check'"},
        {{"--bogus"}, 2, {}, "'--bogus'"},
        {{"--check", "--format", "nagios", "--bogus"},
         3,
         "QUELVANE UNKNOWN - unknown option '--bogus'\n",
         {}},
        {{"--check", "--warning", "5:1", "--format=nagios"}, 3, "QUELVANE UNKNOWN - option '--warning'", {}},
        {{"--format", "nagios"}, 3, "QUELVANE UNKNOWN - option '--format' works only with '--check'", {}},
        {{"--check", "--format", "json", "--bogus"}, 2, R"("error": "unknown option '--bogus'")", {}},
        {{"--check", "--format", "openmetrics", "-x"}, 2, {}, "unknown option '-x'"},
        {{"--check", "--format", "json", "--timeout", "0"}, 2, "'--timeout'", {}},
        {{"--check", "-t", "0"}, 2, {}, "option '-t' needs a whole number from 1, not '0'"},
        {{"--check", "-t0"}, 2, {}, "option '-t' needs a whole number from 1, not '0'"},
        {{"--check", "--format", "xml"},
         2,
         {},
         QStringLiteral("'xml' (%1)").arg(quelvane::checkFormatNames())},
        {{"--check", "--max-lines", "-1"}, 2, {}, "'--max-lines'"},
        {{"--check", "--bogus"}, 2, {}, "'--bogus'"},
        {{"--check", "--settings"}, 2, {}, "option '--settings' needs a file name"},
        {{"--check", "--udl"}, 2, {}, "option '--udl' needs a file name"},
        {{"--check", "--sqlfile="}, 2, {}, "option '--sqlfile' needs a file name"},
        {{"--check=yes"}, 2, {}, "option '--check' takes no value"},
        {{"--settings", "quelvane.ini"}, 2, {}, "'--check'"},
        // A blank or a control character in a range would split the performance data.
        {{"--check", "-w", "10 ", "--format", "nagios"},
         3,
         "QUELVANE UNKNOWN - option '-w': a range holds no blank",
         {}},
        {{"--check", "--critical", "1\t"}, 2, {}, "option '--critical': a range holds no blank"},
        {{"--check", "--value-warning", "@1:\n2"}, 2, {}, "option '--value-warning': a range holds no blank"},
        {{"--check", "--time-critical", "x"}, 2, {}, "option '--time-critical': 'x' is not a valid range"},
        // The engine's own labels: names as Prometheus takes them, none the check gives itself.
        {{"--check", "--label", "caption=x"}, 2, {}, "the label 'caption' is the check's own"},
        {{"--check", "--label", "settings=x"}, 2, {}, "the label 'settings' is the check's own"},
        {{"--check", "--label", "9x=1"}, 2, {}, "'9x' is not a label name"},
        {{"--check", "--label", "__name__=1"}, 2, {}, "'__name__' is not a label name"},
        {{"--check", "--label", "a-b=1"}, 2, {}, "'a-b' is not a label name"},
        {{"--check", "--label", "env"}, 2, {}, "option '--label' needs NAME=VALUE, not 'env'"},
        {{"--check", "--label", "=x"}, 2, {}, "option '--label' needs NAME=VALUE, not '=x'"},
        {{"--check", "--label=a=1", "--label", "a=2"}, 2, {}, "the label 'a' is given twice"},
        {{"stray"}, 2, {}, "'stray'"},
        // Qt's own options are passed over on the way to the one that is wrong.
        {{"-platform", "offscreen", "--frob"}, 2, {}, "'--frob'"},
        {{"-widgetcount", "--frob"}, 2, {}, "'--frob'"},
        // Without arguments it is still the monitor, which needs a display.
        {{}, 2, {}, "no graphical display"},
    };
    for (const OptionCase& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        // Started without the fixture's check(), because several cases are about lines that lack
        // "--check" or have no arguments at all.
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
            // One message, one line, so that a log or an engine reading by line gets the whole of
            // it. This holds even where the argument itself contains a line break, as in "@1:\n2".
            EXPECT_EQ(run.err.count(QLatin1Char('\n')), 1) << "one line: " << run.err.toStdString();
        }
    }
}

namespace {

// promtool reads the metrics from its standard input and tells its verdict by the exit status. The
// text is shown on failure because promtool's own messages may not quote it.
void expectPromtoolAccepts(const QString& promtool, const QString& metrics)
{
    const ToolRun run =
        runTool(promtool, {QStringLiteral("check"), QStringLiteral("metrics")}, metrics.toUtf8());
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString() << "\non: " << metrics.toStdString();
}

// Rows 1..3 hold a '|', a line break, a NULL and an empty text.
const char* const AwkwardRows = "select * from (values (1, 'a|b', E'line\\nbreak'), "
                                "(2, 'Петров', null), (3, '', 'x')) as t(id, payee, note) order by id";
// The same three rows as AwkwardRows, in SQLite's terms, so expectReadByConsumers() can hold both
// drivers to one set of answers. Row 2 has a NULL note and row 3 an empty payee: json must keep
// them apart as null and "", while tsv leaves both fields empty.
const char* const AwkwardTable = "create table t(id integer, payee text, note text);"
                                 "insert into t values (1, 'a|b', 'line' || char(10) || 'break');"
                                 "insert into t values (2, 'Петров', null), (3, '', 'x');";

// The three rows of AwkwardRows (or a failure) as each format's own reader takes them.
void expectReadByConsumers(const std::function<ProgramRun(const QStringList&)>& check, bool failing,
                           const QStringList& secrets = {})
{
    QUELVANE_REQUIRE_TOOL(jq, "jq");
    QUELVANE_REQUIRE_TOOL(promtool, "promtool");
    // The formats come from the program's own list, so a new one is run here without being added.
    // It would land in the last branch and be checked as OpenMetrics until it gets a branch of its
    // own.
    for (const quelvane::CheckFormatName& named : quelvane::checkFormats()) {
        const char* format = named.name;
        SCOPED_TRACE(format);
        const ProgramRun run = check({QStringLiteral("--format"), QString::fromLatin1(format)});
        const QString name = QString::fromLatin1(format);
        // Written, the metrics tell the state themselves.
        const bool metrics = name == QLatin1String("openmetrics");
        // Three rows give 1 and a failure gives 2, but openmetrics ends with 0 in both cases:
        // there the failure is a sample in the text, and the status only says that the text was
        // written.
        EXPECT_EQ(run.exitCode, metrics ? 0 : failing ? 2 : 1) << run.err.toStdString();
        // An engine that reads standard error with the output: a format that tells the failure
        // itself keeps it quiet.
        if (name == QLatin1String("csv") || name == QLatin1String("tsv"))
            EXPECT_EQ(run.err.isEmpty(), !failing) << run.err.toStdString();
        else
            EXPECT_EQ(run.err, QString());
        // Both streams are searched in each format, since a message kept off standard error may
        // still turn up in a json field, a metric's label or the status line.
        for (const QString& secret : secrets) {
            EXPECT_FALSE(run.out.contains(secret, Qt::CaseInsensitive)) << run.out.toStdString();
            EXPECT_FALSE(run.err.contains(secret, Qt::CaseInsensitive)) << run.err.toStdString();
        }
        // The output ends with a line break, so the split adds an empty last element. That is why
        // nagios has 6 for three rows (status line, field names, three rows, the empty one) and 2
        // for a failure (status line, the empty one).
        const QStringList lines = run.out.split(QLatin1Char('\n'));
        if (name == QLatin1String("csv") || name == QLatin1String("tsv")) {
            if (failing) {
                EXPECT_EQ(run.out, QString());
            } else if (name == QLatin1String("tsv")) {
                EXPECT_EQ(run.out,
                          QStringLiteral("id\tpayee\tnote\n1\ta|b\tline\\nbreak\n2\tПетров\t\n3\t\tx\n"));
            }
        } else if (name == QLatin1String("json")) {
            // A failed check has a null row_count and not 0: a zero would read as "nothing is
            // waiting" to anyone who looks only at the count.
            if (failing)
                expectJq(jq, run.out,
                         R"(.status == "failed" and .state == "CRITICAL" and (.error | length > 0) and )"
                         R"(.row_count == null and .rows == [])");
            else
                expectJq(
                    jq, run.out,
                    R"(.status == "waiting" and .state == "WARNING" and .row_count == 3 and )"
                    R"(.fields == ["id", "payee", "note"] and .rows[0] == [1, "a|b", "line\nbreak"] and )"
                    R"(.rows[1] == [2, "Петров", null] and .rows[2] == [3, "", "x"] and )"
                    R"(.error == null and (.duration_ms | type) == "number" and )"
                    R"((.checked_at | test("^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}(Z|[+-][0-9]{2}:[0-9]{2})$")))");
        } else if (name == QLatin1String("nagios")) {
            const QRegularExpression first(
                failing ? QStringLiteral("^QUELVANE CRITICAL - [^|]+ \\| time=[0-9]+\\.[0-9]{3}s;;;0;$")
                        : QStringLiteral("^QUELVANE WARNING - 3 transfers waiting \\| rows=3;0;;0; "
                                         "time=[0-9]+\\.[0-9]{3}s;;;0;$"));
            EXPECT_TRUE(first.match(lines.front()).hasMatch()) << run.out.toStdString();
            // The status line, the field names and one line per row: no value breaks a line, and
            // no '|' after the status line starts performance data.
            EXPECT_EQ(lines.size(), failing ? 2 : 6) << run.out.toStdString();
            // Row 1 holds 'a|b', so a count of one also proves that the character in the value was
            // replaced or dropped, and that the only one left is the separator in the status line.
            EXPECT_EQ(run.out.count(QLatin1Char('|')), 1) << run.out.toStdString();
        } else {
            expectPromtoolAccepts(promtool, run.out);
            // The caption is the settings file's, unless there is none to read; the settings file
            // is named in full either way, and a failure gives its reason.
            const QString labels = QStringLiteral("\\{caption=\"%1\",settings=\"/[^\"]+\"")
                                       .arg(QLatin1String(failing ? "(Check)?" : "Check"));
            // The labels pattern has no closing brace, so that a further label such as the reason
            // can follow it; arg() puts it in at both places. On failure the success sample must
            // be 0 and the reason must come later in the text, at least one character long, with
            // escaped quotes and backslashes allowed inside it.
            const QRegularExpression sample(failing ? QStringLiteral("\nquelvane_check_success%1\\} 0\n"
                                                                     "[\\s\\S]*quelvane_check_failure_info%1,"
                                                                     "reason=\"(?:[^\"\\\\]|\\\\.)+\"\\} 1\n")
                                                          .arg(labels)
                                                    : QStringLiteral("\nquelvane_rows%1\\} 3\n").arg(labels));
            EXPECT_TRUE(sample.match(run.out).hasMatch()) << run.out.toStdString();
            // OpenMetrics ends with this marker, so its absence would mean that the output was cut
            // short.
            EXPECT_TRUE(run.out.endsWith(QStringLiteral("# EOF\n")));
        }
    }
}

// A data link through the PostgreSQL ODBC driver to a server on this port.
QString writeServerDataLink(const QTemporaryDir& dir, quint16 port, const QString& password)
{
    // MSDASQL is the OLE DB provider that hands over to an ODBC driver. The driver's own string
    // contains semicolons and therefore stands in quotes as one value, with the user and the
    // password outside it.
    return quelvane::test::writeFile(
        dir, QStringLiteral("server.udl"),
        QStringLiteral(
            "[oledb]\r\nProvider=MSDASQL;Extended Properties=\"DRIVER={PostgreSQL Unicode};"
            "SERVER=127.0.0.1;PORT=%1;DATABASE=quelvane_test\";User ID=quelvane_test;Password=%2\r\n")
            .arg(port)
            .arg(password)
            .toUtf8());
}

// No real server gets to see this: it is used only with a port where nothing listens and with one
// that never answers. Its purpose is to be searched for in the output afterwards.
const QString ServerPassword = QStringLiteral("Hush;Pw=0rd");

// A TCP socket listening on 127.0.0.1 that never accepts: the kernel's backlog takes a
// connection, and nothing ever answers it. Closed, its port is one where nothing listens.
class SilentServer
{
public:
    // The port is left at 0 in the address, so the kernel picks a free one, and getsockname() then
    // tells which. If any step fails, port() stays 0; a constructor cannot use a fatal assertion,
    // so the tests check for 0 before they go on.
    SilentServer()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(m_fd, 8) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
    }
    ~SilentServer() { close(); }
    // The object owns its descriptor; a copy would close the same number a second time, by then
    // perhaps belonging to another file.
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    quint16 port() const { return m_port; }
    // May be called more than once: the descriptor is set to -1, so the destructor does nothing
    // after an explicit close(). The "::" is needed to reach the system call and not this method.
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
    // Set once by the constructor and kept after close(), so it can still be used to name a port
    // that has been given up.
    quint16 m_port = 0;
};

} // namespace

TEST_F(CheckMode, FormatsReadByTheirConsumersOverSqlite)
{
    const QString db = dir.filePath(QStringLiteral("transfers.db"));
    quelvane::test::makeSqliteDatabase(db, AwkwardTable);
    const QString udl = quelvane::test::writeSqliteDataLink(dir, QStringLiteral("db.udl"), db);
    const QString settings = writeSettings(udl, writeStatement("select id, payee, note from t order by id"));
    // The helper calls this once per format; settings, statement and database stay the same, so a
    // difference between formats can only come from the writing.
    expectReadByConsumers([&](const QStringList& options) { return check(settings, options); }, false);
}

TEST_F(CheckMode, FormatsReadByTheirConsumersOverPostgresThroughOdbc)
{
    QUELVANE_REQUIRE_POSTGRES(server);
    const QString udl = server.writeDataLink(dir, QStringLiteral("pg.udl"));
    const QString settings = writeSettings(udl, writeStatement(AwkwardRows));
    expectReadByConsumers([&](const QStringList& options) { return check(settings, options); }, false,
                          {server.password});
}

TEST_F(CheckMode, BadInputInEachFormat)
{
    const QString db = dir.filePath(QStringLiteral("transfers.db"));
    quelvane::test::makeSqliteDatabase(db, "create table t(id integer);");
    const QString statement = writeStatement("select 1");
    // A folder where the settings file should be: no file to read.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.ini")));
    {
        // Without a readable file there is no caption either, which is why the pattern for the
        // metrics accepts an empty one on failure.
        SCOPED_TRACE("unreadable settings file");
        expectReadByConsumers(
            [&](const QStringList& options) {
                return check(dir.filePath(QStringLiteral("folder.ini")), options);
            },
            true);
    }
    {
        SCOPED_TRACE("broken data link");
        // The provider is unknown, so the check fails while it reads the link, before there is any
        // connection. The password is already in the text at that point and must not be quoted
        // with the part that was not understood.
        const QString udl = quelvane::test::writeFile(dir, QStringLiteral("broken.udl"),
                                                      "[oledb]\r\nProvider=NoSuchThing;Password=Hush\r\n");
        const QString settings = writeSettings(udl, statement);
        expectReadByConsumers([&](const QStringList& options) { return check(settings, options); }, true,
                              {QStringLiteral("Hush")});
    }
}

TEST_F(CheckMode, DeadServerInEachFormat)
{
    // The server's ODBC set-up names the driver.
    QUELVANE_REQUIRE_POSTGRES(server);
    // The macro declares the server, but only the driver's set-up behind it is wanted; the cast
    // keeps the compiler from warning about an unused variable.
    static_cast<void>(server);
    // Opening and closing a socket yields a port number that was free a moment ago. A connection
    // to it is refused at once, unlike one to a listening SilentServer, which is accepted and then
    // waits.
    SilentServer probe;
    ASSERT_NE(probe.port(), 0);
    const quint16 port = probe.port();
    probe.close();
    const QString settings =
        writeSettings(writeServerDataLink(dir, port, ServerPassword), writeStatement("select 1"));
    expectReadByConsumers([&](const QStringList& options) { return check(settings, options); }, true,
                          {ServerPassword, QStringLiteral("PWD=")});
}

// A server that takes the connection and never answers holds the check only until its deadline.
TEST_F(CheckMode, TimeoutEndsTheWholeCheck)
{
    QUELVANE_REQUIRE_POSTGRES(server); // for the driver's set-up
    static_cast<void>(server);
    QUELVANE_REQUIRE_TOOL(jq, "jq");
    SilentServer silent;
    ASSERT_NE(silent.port(), 0);
    // This uses up the fixture's fixed names query.sql and quelvane.ini. Both settings must exist
    // together for the loop below, so the second pair is written as endless.sql and endless.ini.
    const QString hung =
        writeSettings(writeServerDataLink(dir, silent.port(), ServerPassword), writeStatement("select 1"));

    const QString db = dir.filePath(QStringLiteral("transfers.db"));
    quelvane::test::makeSqliteDatabase(db, "create table t(id integer);");
    // The recursion has no end and count(*) needs its last row, so the statement never returns
    // anything: the deadline falls while the statement runs and before a single row has been
    // written.
    const QString endless = quelvane::test::writeFile(
        dir, QStringLiteral("endless.sql"),
        "with recursive c(x) as (select 1 union all select x + 1 from c) select count(*) from c");
    const QString sqliteSettings = quelvane::test::writeFile(
        dir, QStringLiteral("endless.ini"),
        QStringLiteral("[Params]\nCaption=Check\nUDL=%1\nSqlfile=%2\n")
            .arg(quelvane::test::writeSqliteDataLink(dir, QStringLiteral("db.udl"), db), endless)
            .toUtf8());

    struct Case
    {
        const char* name;
        QString settings;
        const char* format;
    };
    // The connection is tried in four formats, since each tells the time-out in its own way. One
    // case with a running SQLite statement shows that the deadline covers that phase as well.
    const Case cases[] = {
        {"connecting, csv", hung, "csv"},
        {"connecting, nagios", hung, "nagios"},
        {"connecting, json", hung, "json"},
        {"connecting, openmetrics", hung, "openmetrics"},
        {"statement, nagios", sqliteSettings, "nagios"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QElapsedTimer clock;
        clock.start();
        const ProgramRun run = check(c.settings, {QStringLiteral("--timeout"), QStringLiteral("2"),
                                                  QStringLiteral("--format"), QString::fromLatin1(c.format)});
        // The deadline is 2 s; the other 6 s leave room for a slow machine and still tell an ended
        // check from one that waits for the server.
        EXPECT_LT(clock.elapsed(), 8000);
        const QString format = QString::fromLatin1(c.format);
        EXPECT_EQ(run.exitCode, format == QLatin1String("openmetrics") ? 0 : 2);
        EXPECT_FALSE(run.out.contains(ServerPassword) || run.err.contains(ServerPassword));
        if (format == QLatin1String("csv")) {
            EXPECT_EQ(run.out, QString());
            EXPECT_TRUE(run.err.contains(QStringLiteral("timed out after 2 s"))) << run.err.toStdString();
            continue;
        }
        // From here on the format carries the reason itself. For nagios the status line must be
        // the whole output; for openmetrics the reason is a label, and a sample of 0 must stand
        // beside it.
        EXPECT_EQ(run.err, QString());
        if (format == QLatin1String("nagios"))
            EXPECT_TRUE(run.out.startsWith(QStringLiteral("QUELVANE CRITICAL - timed out after 2 s")) &&
                        run.out.count(QLatin1Char('\n')) == 1)
                << run.out.toStdString();
        else if (format == QLatin1String("json"))
            expectJq(jq, run.out, R"(.status == "failed" and (.error | startswith("timed out after 2 s")))");
        else
            EXPECT_TRUE(run.out.contains(QStringLiteral("reason=\"timed out after 2 s")) &&
                        run.out.contains(QStringLiteral("\"} 0\n")))
                << run.out.toStdString();
    }
}

// Rows that have gone out cannot be taken back: a check that fails after them (here at its
// deadline, the statement still running) leaves them in csv and closes them with the error in
// json; the status and standard error tell the failure.
TEST_F(CheckMode, FailureAfterRowsHaveGoneOutEndsTheOutput)
{
    const QString db = dir.filePath(QStringLiteral("transfers.db"));
    quelvane::test::makeSqliteDatabase(db, "create table t(id integer);");
    // The condition lets the rows 1 to 20000 through, over 700 kB of text, and then matches
    // nothing while the recursion runs on. So a large part has been written when the deadline
    // comes, and the statement is still busy looking for a next row.
    const QString settings =
        writeSettings(quelvane::test::writeSqliteDataLink(dir, QStringLiteral("db.udl"), db),
                      writeStatement("with recursive c(x) as (select 1 union all select x + 1 from c) "
                                     "select x as id, 'a text long enough to fill the pieces' as note "
                                     "from c where x <= 20000 or x < 0"));
    for (const char* format : {"csv", "json"}) {
        SCOPED_TRACE(format);
        const ProgramRun run = check(settings, {QStringLiteral("--timeout"), QStringLiteral("1"),
                                                QStringLiteral("--format"), QString::fromLatin1(format)});
        EXPECT_EQ(run.exitCode, 2);
        if (QLatin1String(format) == QLatin1String("csv")) {
            EXPECT_TRUE(run.err.contains(QLatin1String("timed out after 1 s"))) << run.err.toStdString();
            EXPECT_TRUE(run.out.startsWith(QLatin1String("id,note\n1,\"a text long enough")));
            // A lower bound and not 20000, because how many rows have left by the deadline depends
            // on the machine and on buffering.
            EXPECT_GT(run.out.count(QLatin1Char('\n')), 1000);
            continue;
        }
        QJsonParseError error;
        // Parsing the whole output shows that the array of rows and the object around it were
        // closed after the failure; a json that simply stopped would give a parse error.
        const QJsonObject json = QJsonDocument::fromJson(run.out.toUtf8(), &error).object();
        ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
        EXPECT_TRUE(json[QLatin1String("error")].toString().contains(QLatin1String("timed out after 1 s")));
        // More than a thousand rows are listed and the count is still null: the result was not
        // read to its end, so any number would be wrong.
        EXPECT_TRUE(json[QLatin1String("row_count")].isNull());
        EXPECT_GT(json[QLatin1String("rows")].toArray().size(), 1000);
        // The rows went out before the state was known: it is the failure's, as the exit status.
        EXPECT_EQ(json[QLatin1String("status")].toString(), QStringLiteral("failed"));
        EXPECT_EQ(json[QLatin1String("state")].toString(), QStringLiteral("CRITICAL"));
        // Counted in the raw text because the parser accepts a repeated key without an error. A
        // state written before the rows and again after the failure would go unnoticed otherwise.
        EXPECT_EQ(run.out.count(QLatin1String("\"state\"")), 1);
        EXPECT_EQ(run.err, QString());
    }
}

TEST_F(CheckMode, ThresholdsOnTheRowCount)
{
    const QString db = dir.filePath(QStringLiteral("transfers.db"));
    quelvane::test::makeSqliteDatabase(db, "create table t(id integer); insert into t values (1), (2), (3);");
    const QString udl = quelvane::test::writeSqliteDataLink(dir, QStringLiteral("db.udl"), db);
    const QString three = writeSettings(udl, writeStatement("select id from t"));
    struct Case
    {
        QStringList options;
        int exitCode;
        const char* nagiosHas; // with --format nagios
    };
    // A plain "5" means 0 to 5 and alerts outside it, so 3 rows are quiet. "~:2" has no lower end
    // and alerts above 2; a leading "@" turns a range round to alert inside it. When both ranges
    // alert, critical wins. With only "--critical" given the warning range stays at 0, which is
    // why "3:", quiet for 3 rows, still ends with 1.
    const Case cases[] = {
        {{}, 1, "QUELVANE WARNING - 3 transfers waiting | rows=3;0;;0;"},
        {{"--warning", "5"}, 0, "QUELVANE OK - 3 transfers waiting | rows=3;5;;0;"},
        // "3:" alerts below 3; three or more is "@3:".
        {{"--critical", "3:"}, 1, "QUELVANE WARNING - 3 transfers waiting | rows=3;0;3:;0;"},
        {{"--critical", "@3:"}, 2, "QUELVANE CRITICAL - 3 transfers waiting | rows=3;0;@3:;0;"},
        {{"--critical=~:2", "--warning=@1:3"},
         2,
         "QUELVANE CRITICAL - 3 transfers waiting | rows=3;@1:3;~:2;0;"},
        {{"--warning", "@3:3", "--critical", "@10:20"},
         1,
         "QUELVANE WARNING - 3 transfers waiting | rows=3;@3:3;@10:20;0;"},
        {{"--warning", "@3:3", "--critical", "10:20"}, 2, "rows=3;@3:3;10:20;0;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.join(QLatin1Char(' ')).toStdString());
        const ProgramRun csv = check(three, c.options);
        EXPECT_EQ(csv.exitCode, c.exitCode) << csv.err.toStdString();
        // The ranges change the status only; the rows are printed in full whether the state is OK,
        // WARNING or CRITICAL.
        EXPECT_EQ(csv.out, QStringLiteral("id\n1\n2\n3\n"));
        const ProgramRun nagios =
            check(three, c.options + QStringList{QStringLiteral("--format"), QStringLiteral("nagios")});
        EXPECT_EQ(nagios.exitCode, c.exitCode);
        EXPECT_TRUE(nagios.out.contains(QString::fromUtf8(c.nagiosHas))) << nagios.out.toStdString();
    }
    // The limit counts rows and not the line of field names: of three rows one is printed, and the
    // last line gives the remaining 3 - 1 = 2. The status line above still counts all three.
    const ProgramRun limited = check(three, {QStringLiteral("--format"), QStringLiteral("nagios"),
                                             QStringLiteral("--max-lines"), QStringLiteral("1")});
    EXPECT_TRUE(limited.out.endsWith(QStringLiteral("\nid\n1\n... and 2 more\n")))
        << limited.out.toStdString();
}

// `--check | head -1`: the reader's choice to stop reading leaves the check's own status.
TEST_F(CheckMode, ReaderThatStopsEarlyKeepsTheStatus)
{
    const QString db = dir.filePath(QStringLiteral("transfers.db"));
    // Far more than a pipe holds, so the writing is still going when the reader leaves.
    quelvane::test::makeSqliteDatabase(db, "create table t(id integer, payee text);"
                                           "with recursive c(x) as (select 1 union all select x + 1 from c "
                                           "where x < 100000) insert into t select x, 'payee ' || x from c;");
    const QString udl = quelvane::test::writeSqliteDataLink(dir, QStringLiteral("db.udl"), db);
    const QString settings = writeSettings(udl, writeStatement("select id, payee from t"));
    for (const char* format : {"csv", "json", "nagios"}) {
        SCOPED_TRACE(format);
        // The program, the settings and the format are handed over as $0, $1 and $2, so no path
        // needs quoting inside the script. PIPESTATUS, which bash has and plain sh does not, gives
        // the status of the check and not that of head. The high --max-lines keeps nagios from
        // ending early by its own limit.
        const ProgramRun run = runProgram(
            QStringLiteral("/bin/bash"),
            {QStringLiteral("-c"),
             QStringLiteral(
                 R"("$0" --check --settings "$1" --format "$2" --max-lines 100000 | head -n 1 >/dev/null; )"
                 R"(echo "${PIPESTATUS[0]}")"),
             builtProgram(), settings, QString::fromLatin1(format)},
            dir.path());
        // Only the echo reaches this output, as head writes to /dev/null. The 1 is the status for
        // waiting rows; a program ended by the broken pipe's signal would show 128 + 13 = 141.
        EXPECT_EQ(run.out, QStringLiteral("1\n"));
        EXPECT_EQ(run.err, QString());
    }
}

// The rows go out as they are fetched, and the output is the same as when the whole result was
// held first: byte for byte at two sizes of a table of every type, in every format (its times
// and the settings file's path masked), with and without a threshold. The expected outputs in
// tests/check/expected/ are those of the program that held the result, as its json and
// openmetrics have been written since (the state after the rows, the settings file a label, the
// json's cells machine values), in the C locale's regional formats (ISO 8601 dates).
// QUELVANE_UPDATE_EXPECTED=1 writes them anew.
TEST_F(CheckMode, StreamedOutputIsTheSameAsTheHeldResultsWas)
{
    // Each value follows from the row number alone, so the text can be stored and compared. For i
    // = 1 the amount is 137 / 100 = 1.37; status is NULL in each fifth row and note in each second
    // one. %1 is the number of rows; the other percent signs are SQL's remainder, with a blank
    // after them, and are not place markers.
    const char* const table =
        "create table transfers(id integer primary key, sender text, receiver text, amount decimal(15,2), "
        "rate double, created datetime, status integer, note text);"
        "with recursive n(i) as (select 1 union all select i + 1 from n where i < %1) "
        "insert into transfers select i, 'Sender ' || i, 'Иванов И.И. ' || (i % 997), "
        "round(((i * 137) % 10000000) / 100.0, 2), i / 7.0, datetime(1798761600 - i * 61, 'unixepoch'), "
        "case when i % 5 = 0 then null else i % 3 end, case when i % 2 = 0 then null else 'note ' || i end "
        "from n;";
    struct Expected
    {
        int rows;
        const char* format;
        // "500:" alerts below 500: one row makes the check critical (2), a thousand leave it at
        // the usual warning (1).
        bool threshold; // --critical 500:
        int exitCode;
        const char* file; // in tests/check/expected/
    };
    // Formats that do not show the state or the ranges share one file for both runs, as csv and
    // tsv do. With 1000 rows the state is the same either way, so json shares too, but nagios
    // prints the range in its performance data and needs a file of its own although the status
    // stays 1.
    const Expected cases[] = {
        {1, "csv", false, 1, "every-type-1.csv"},
        {1, "csv", true, 2, "every-type-1.csv"},
        {1, "tsv", false, 1, "every-type-1.tsv"},
        {1, "tsv", true, 2, "every-type-1.tsv"},
        {1, "json", false, 1, "every-type-1.json"},
        {1, "json", true, 2, "every-type-1-critical.json"},
        {1, "nagios", false, 1, "every-type-1.nagios"},
        {1, "nagios", true, 2, "every-type-1-critical.nagios"},
        {1, "openmetrics", false, 0, "every-type-1.openmetrics"},
        {1, "openmetrics", true, 0, "every-type-1.openmetrics"},
        {1000, "csv", false, 1, "every-type-1000.csv"},
        {1000, "csv", true, 1, "every-type-1000.csv"},
        {1000, "tsv", false, 1, "every-type-1000.tsv"},
        {1000, "tsv", true, 1, "every-type-1000.tsv"},
        {1000, "json", false, 1, "every-type-1000.json"},
        {1000, "json", true, 1, "every-type-1000.json"},
        {1000, "nagios", false, 1, "every-type-1000.nagios"},
        {1000, "nagios", true, 1, "every-type-1000-critical.nagios"},
        {1000, "openmetrics", false, 0, "every-type-1000.openmetrics"},
        {1000, "openmetrics", true, 0, "every-type-1000.openmetrics"},
    };
    // The sort by id fixes the order of the rows; without it SQLite would be free to return them
    // otherwise, and the comparison is byte for byte.
    const QString sqlFile = writeStatement(
        "select id, sender, receiver, amount, rate, created, status, note from transfers order by id");
    // Replaces what differs from run to run: the temporary folder in the settings label, the
    // duration and the moment of the check. Only the program's output goes through it; the stored
    // files already hold the masked text, so a change here requires them to be written anew.
    const auto masked = [](QString out) {
        out.replace(QRegularExpression(QStringLiteral(R"(settings="[^"]*")")), QStringLiteral("settings=S"));
        out.replace(QRegularExpression(QStringLiteral(R"("duration_ms": \d+)")),
                    QStringLiteral(R"("duration_ms": T)"));
        out.replace(QRegularExpression(QStringLiteral(R"("checked_at": "[^"]*")")),
                    QStringLiteral(R"("checked_at": T)"));
        out.replace(QRegularExpression(QStringLiteral(R"(time=[0-9.]+s)")), QStringLiteral("time=Ts"));
        // With MultilineOption "^" and "$" match at each line, so only the sample lines of these
        // two metrics are touched and not their descriptions, which start with '#'. The name and
        // the labels are put back and only the value becomes T.
        out.replace(
            QRegularExpression(QStringLiteral(R"(^(quelvane_check_duration_seconds|)"
                                              R"(quelvane_last_check_timestamp_seconds)(\{[^}]*\}) .*$)"),
                               QRegularExpression::MultilineOption),
            QStringLiteral(R"(\1\2 T)"));
        return out;
    };
    // The database is built once per size and used for the ten cases of that size. The settings
    // file has the same name for both sizes, so the cases of one size must be done before the next
    // is set up.
    for (const int rows : {1, 1000}) {
        const QString db = dir.filePath(QStringLiteral("every-type-%1.db").arg(rows));
        quelvane::test::makeSqliteDatabase(db, QString::fromUtf8(table).arg(rows).toUtf8());
        const QString settings = writeSettings(
            quelvane::test::writeSqliteDataLink(dir, QStringLiteral("every-type-%1.udl").arg(rows), db),
            sqlFile);
        for (const Expected& expected : cases) {
            if (expected.rows != rows)
                continue;
            SCOPED_TRACE(
                QStringLiteral("%1 rows, %2%3")
                    .arg(rows)
                    .arg(QLatin1String(expected.format), expected.threshold ? " --critical 500:" : "")
                    .toStdString());
            QStringList options{QStringLiteral("--check"), QStringLiteral("--settings"), settings,
                                QStringLiteral("--format"), QLatin1String(expected.format)};
            if (expected.threshold)
                options << QStringLiteral("--critical") << QStringLiteral("500:");
            // The regional formats of the expected outputs.
            const ProgramRun run = runProgram(builtProgram(), options, dir.path(), QString(),
                                              {QStringLiteral("LC_ALL=C.UTF-8")});
            EXPECT_EQ(run.exitCode, expected.exitCode);
            EXPECT_EQ(run.err, QString());
            expectSameAsFile(masked(run.out).toUtf8(), expectedOutputPath(QLatin1String(expected.file)));
        }
    }
}
