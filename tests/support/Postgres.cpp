/*
 * Describes the test server from environment variables, writes data-link files that open it, and
 * stops or starts it through its control script. The two writers quote their values with
 * initValue() but differ in form: one names a DSN and is written as UTF-16, the other names host,
 * port and database and is written as UTF-8. stop() and start() hand their action to runControl(),
 * which waits for the script to end.
 */
#include "support/Postgres.h"

#include "support/TestSupport.h"

#include <QProcess>
#include <QStringList>

namespace quelvane::test {

namespace {

// Doubles the quotes of an init-string value and quotes it.
QString initValue(const QString& value)
{
    // A copy, as replace works in place: p"w becomes "p""w".
    QString quoted = value;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

bool runControl(const QString& control, const QStringList& action, QString* error)
{
    QProcess process;
    // Puts the script's error output into what readAll returns below, and so into the reason.
    process.setProcessChannelMode(QProcess::MergedChannels);
    // Started through bash, so the script file itself need not be executable.
    process.start(QStringLiteral("bash"), QStringList{control} + action);
    // Fails when bash cannot be started, when 90 seconds run out, or when the script crashes or
    // returns anything but 0.
    if (!process.waitForFinished(90000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        if (error)
            *error =
                QStringLiteral("%1 %2: %3")
                    .arg(control, action.join(QLatin1Char(' ')), QString::fromLocal8Bit(process.readAll()));
        // Matters only after a timeout; a script that has already ended is not affected.
        process.kill();
        process.waitForFinished(5000);
        return false;
    }
    return true;
}

} // namespace

QString PostgresServer::writeDataLink(const QTemporaryDir& dir, const QString& name,
                                      const QString& passwordToUse) const
{
    const QString text =
        QStringLiteral(
            "[oledb]\r\n; Everything after this line is an OLE DB initstring\r\n"
            "Provider=MSDASQL.1;Persist Security Info=True;User ID=%1;Password=%2;Data Source=%3\r\n")
            .arg(initValue(user), initValue(passwordToUse), initValue(dsn));
    // The byte-order mark of little-endian UTF-16. utf16() gives the host's byte order, which
    // matches the mark on a little-endian machine.
    QByteArray bytes("\xFF\xFE", 2);
    // size() counts 16-bit units, so the length in bytes is twice that.
    bytes.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    return writeFile(dir, name, bytes);
}

QString PostgresServer::writeLibpqDataLink(const QTemporaryDir& dir, const QString& name,
                                           const QString& passwordToUse, const QString& extendedProperties,
                                           const QString& dataSource) const
{
    QString text =
        QStringLiteral("[oledb]\r\nProvider=PostgreSQL;User ID=%1;Data Source=%2;Initial Catalog=%3")
            .arg(initValue(user),
                 initValue(dataSource.isEmpty() ? QStringLiteral("%1:%2").arg(host).arg(port) : dataSource),
                 initValue(database));
    // An empty password leaves the key out altogether instead of writing an empty value.
    if (!passwordToUse.isEmpty())
        text += QStringLiteral(";Password=") + initValue(passwordToUse);
    if (!extendedProperties.isEmpty())
        text += QStringLiteral(";Extended Properties=") + initValue(extendedProperties);
    return writeFile(dir, name, (text + QStringLiteral("\r\n")).toUtf8());
}

bool PostgresServer::stop(QString* error, const QString& mode) const
{
    // The script receives two arguments, for example "stop" and "fast".
    return runControl(control, {QStringLiteral("stop"), mode}, error);
}

bool PostgresServer::start(QString* error) const
{
    return runControl(control, {QStringLiteral("start")}, error);
}

std::optional<PostgresServer> postgresServer(QString* why)
{
    PostgresServer server;
    struct Variable
    {
        // Pairs a variable's name with the field it fills, so that the loop below can read and
        // check them alike.
        const char* name;
        QString* value;
    };
    QString port;
    const Variable variables[] = {
        {"QUELVANE_PG_DSN", &server.dsn},
        {"QUELVANE_PG_HOST", &server.host},
        {"QUELVANE_PG_PORT", &port},
        {"QUELVANE_PG_USER", &server.user},
        {"QUELVANE_PG_PASSWORD", &server.password},
        {"QUELVANE_PG_DATABASE", &server.database},
        {"QUELVANE_PG_BIN", &server.binDir},
        {"QUELVANE_PG_DATA", &server.dataDir},
        {"QUELVANE_PG_CTL", &server.control},
    };
    QStringList missing;
    for (const Variable& variable : variables) {
        *variable.value = qEnvironmentVariable(variable.name);
        if (variable.value->isEmpty())
            missing.append(QString::fromLatin1(variable.name));
    }
    if (!missing.isEmpty()) {
        if (why)
            *why = QStringLiteral("not set: %1 (scripts/test.sh starts the server)").arg(missing.join(", "));
        return std::nullopt;
    }
    // Converted only once every variable is known to be set; text that is not a number gives 0.
    server.port = port.toInt();
    return server;
}

} // namespace quelvane::test
