#include "support/Postgres.h"
#include "support/ProgramRun.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace quelvane;

namespace {

// The built program's --check against the test server, with an ODBC set-up of the test's own (the
// server's odbcinst.ini with `driverLines` added to its driver section and `managerLines` as its
// [ODBC] section), as an operator's machine may have it.
class DriverLog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("QUELVANE_EXECUTABLE")) << "QUELVANE_EXECUTABLE is not set";
        logs = dir.filePath(QStringLiteral("logs"));
        ASSERT_TRUE(QDir().mkpath(logs));
    }

    // Exit status and standard error of the check.
    std::pair<int, QString> check(const QString& initString, const QByteArray& driverLines,
                                  const QByteArray& managerLines = {})
    {
        QFile shared(qEnvironmentVariable("ODBCSYSINI") + QStringLiteral("/odbcinst.ini"));
        EXPECT_TRUE(shared.open(QIODevice::ReadOnly));
        const QString odbc = dir.filePath(QStringLiteral("odbc"));
        QDir().mkpath(odbc);
        test::writeFile(dir, QStringLiteral("odbc/odbcinst.ini"),
                        (managerLines.isEmpty() ? QByteArray() : "[ODBC]\n" + managerLines + "\n") +
                            shared.readAll() + "\nLogdir=" + QFile::encodeName(logs) + "\n" + driverLines);

        const QString link =
            test::writeFile(dir, QStringLiteral("pg.udl"), "[oledb]\r\n" + initString.toUtf8());
        const QString sql = test::writeFile(dir, QStringLiteral("query.sql"), "select 1");
        const QString settings = test::writeFile(
            dir, QStringLiteral("quelvane.ini"),
            QStringLiteral("[Params]\nTimer=1000\nUDL=%1\nSqlfile=%2\n").arg(link, sql).toUtf8());

        const test::ProgramRun run = test::runProgram(
            test::builtProgram(), {QStringLiteral("--check"), QStringLiteral("--settings"), settings},
            dir.path(), QString(), {QStringLiteral("ODBCSYSINI=") + odbc});
        return {run.exitCode, run.err};
    }

    QStringList logFiles() const { return QDir(logs).entryList(QDir::Files); }

    QTemporaryDir dir;
    QString logs;
};

QString quoted(const QString& value)
{
    return QLatin1Char('"') + QString(value).replace(QLatin1Char('"'), QStringLiteral("\"\"")) +
           QLatin1Char('"');
}

// The test server's data link, with these Extended Properties when not empty.
QString initStringFor(const test::PostgresServer& server, const QString& extendedProperties = {})
{
    QString text = QStringLiteral("Provider=MSDASQL.1;User ID=%1;Password=%2;Data Source=%3")
                       .arg(quoted(server.user), quoted(server.password), quoted(server.dsn));
    if (!extendedProperties.isEmpty())
        text += QStringLiteral(";Extended Properties=") + quoted(extendedProperties);
    return text;
}

// What the password leaves in a file: any part of it after its first ';' counts.
bool holdsPassword(const QString& path, const QString& password)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = file.readAll();
    for (const QString& part : password.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        if (part.size() >= 4 && text.contains(part.toUtf8()))
            return true;
    }
    return false;
}

} // namespace

// Logging set up for the driver by its administrator: the logs are the operator's only.
TEST_F(DriverLog, LogsTheDriverWritesAreReadableByTheUserOnly)
{
    QUELVANE_REQUIRE_POSTGRES(server);
    const auto [status, error] = check(initStringFor(server), "CommLog=1\nDebug=1\n");
    EXPECT_EQ(status, 1) << error.toStdString();
    const QStringList files = logFiles();
    ASSERT_FALSE(files.isEmpty()) << "the driver wrote no log";
    for (const QString& name : files) {
        const QFileDevice::Permissions permissions = QFile::permissions(QDir(logs).filePath(name));
        EXPECT_FALSE(permissions & (QFileDevice::ReadGroup | QFileDevice::ReadOther |
                                    QFileDevice::WriteGroup | QFileDevice::WriteOther))
            << name.toStdString() << " mode " << std::hex << permissions;
    }
}

// A data link cannot turn a log on: the check fails, naming the key, and nothing is written.
TEST_F(DriverLog, DataLinkKeysThatTurnOnALogAreRefused)
{
    QUELVANE_REQUIRE_POSTGRES(server);
    const std::pair<QString, QString> cases[] = {
        {"CommLog=1", "CommLog"}, {"debug=1", "debug"},
        {"B3=1", "B3"},           {"B2=1", "B2"},
        {"CX=1c00", "CX"},        {"CommLog=0x1", "CommLog"},
        {"Trace=Yes", "Trace"},   {"TraceFile=/tmp/t.log;Trace=Yes", "TraceFile"},
    };
    for (const auto& [properties, key] : cases) {
        const auto [status, error] = check(initStringFor(server, properties), {});
        EXPECT_EQ(status, 2) << properties.toStdString();
        EXPECT_TRUE(error.contains(key)) << error.toStdString();
        EXPECT_FALSE(error.contains(server.password)) << error.toStdString();
    }
    EXPECT_TRUE(logFiles().isEmpty()) << logFiles().join(' ').toStdString();
}

// A data link may say a log stays off.
TEST_F(DriverLog, ExplicitOffValuesPass)
{
    QUELVANE_REQUIRE_POSTGRES(server);
    for (const char* properties :
         {"CommLog=0", "Debug=0", "B3=0;B2=00", "Trace=No", "CommLog=0;Debug=0;Trace=Off"}) {
        const auto [status, error] = check(initStringFor(server, QString::fromLatin1(properties)), {});
        EXPECT_EQ(status, 1) << properties << ": " << error.toStdString();
    }
    EXPECT_TRUE(logFiles().isEmpty()) << logFiles().join(' ').toStdString();
}

// The trace masks PWD alone: a password given to libpq inside psqlODBC's pqopt means no connection.
TEST_F(DriverLog, TraceWithAPasswordInPqoptIsRefused)
{
    QUELVANE_REQUIRE_POSTGRES(server);
    const QString trace = dir.filePath(QStringLiteral("trace.log"));
    const auto [status, error] = check(
        QStringLiteral(
            "Provider=MSDASQL;Data Source=%1;User ID=%2;Extended Properties=\"pqopt={password=FrzPw1x}\"")
            .arg(quoted(server.dsn), quoted(server.user)),
        {}, "Trace=Yes\nTraceFile=" + QFile::encodeName(trace) + "\n");
    EXPECT_EQ(status, 2) << error.toStdString();
    EXPECT_TRUE(error.contains(QLatin1String("trace"))) << error.toStdString();
    EXPECT_FALSE(holdsPassword(trace, QStringLiteral("FrzPw1x"))) << "the trace holds the password";
}

// The driver manager's trace would show the part of a password after a ';': no connection then.
TEST_F(DriverLog, TraceThatCannotHideThePasswordIsRefused)
{
    QUELVANE_REQUIRE_POSTGRES(server);
    ASSERT_TRUE(server.password.contains(QLatin1Char(';')));
    const QString trace = dir.filePath(QStringLiteral("trace.log"));
    const auto [status, error] =
        check(initStringFor(server), {}, "Trace=Yes\nTraceFile=" + QFile::encodeName(trace) + "\n");
    EXPECT_EQ(status, 2) << error.toStdString();
    EXPECT_TRUE(error.contains(QLatin1String("trace"))) << error.toStdString();
    EXPECT_FALSE(holdsPassword(trace, server.password)) << "the trace holds the password";

    // A password the trace hides whole is no reason to refuse: the server itself answers (and
    // refuses this one).
    const auto [plainStatus, plainError] =
        check(QStringLiteral("Provider=MSDASQL;Data Source=%1;User ID=%2;Password=NoSemicolon")
                  .arg(quoted(server.dsn), quoted(server.user)),
              {}, "Trace=Yes\nTraceFile=" + QFile::encodeName(trace) + "\n");
    EXPECT_EQ(plainStatus, 2);
    EXPECT_TRUE(plainError.contains(QLatin1String("password authentication failed")))
        << plainError.toStdString();
    EXPECT_FALSE(holdsPassword(trace, QStringLiteral("NoSemicolon")));
}
