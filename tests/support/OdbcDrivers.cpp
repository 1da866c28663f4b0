/*
 * Finds the ODBC back ends the tests can use and writes data-link files that open them. The two
 * finders return nothing, with a reason for the caller, when a back end is absent. The two writers
 * nest their quoting: each builds an ODBC string with the driver in braces, and
 * writeMsdasqlDataLink() then quotes that string as a whole to make it one init-string value.
 */
#include "support/OdbcDrivers.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace quelvane::test {

namespace {

// An ODBC connection-string value in braces, "}" doubled.
QString braced(const QString& value)
{
    // The value a}b becomes {a}}b}. The copy is needed because replace changes the string in
    // place.
    return QLatin1Char('{') + QString(value).replace(QLatin1Char('}'), QLatin1String("}}")) +
           QLatin1Char('}');
}

// An init-string value in double quotes, quotes doubled.
QString quoted(const QString& value)
{
    return QLatin1Char('"') + QString(value).replace(QLatin1Char('"'), QLatin1String("\"\"")) +
           QLatin1Char('"');
}

QString writeMsdasqlDataLink(const QTemporaryDir& dir, const QString& name, const QString& extended,
                             const QString& more)
{
    // `extended` is quoted here, so callers pass it plain; `more` goes in as it stands and must
    // bring its own leading ";" and quoting. Both are filled in by one arg call, so a "%1" inside
    // a value is not taken for a placeholder.
    return writeFile(dir, name,
                     QStringLiteral("[oledb]\r\nProvider=MSDASQL.1;Extended Properties=%1%2\r\n")
                         .arg(quoted(extended), more)
                         .toUtf8());
}

} // namespace

QString MariaDbServer::writeDataLink(const QTemporaryDir& dir, const QString& name,
                                     const QString& passwordToUse, const QString& options) const
{
    // Options of "A=1" are appended as ";A=1"; empty ones add nothing, not even the separator.
    const QString extended = QStringLiteral("DRIVER=%1;SERVER=%2;PORT=%3;DATABASE=%4%5")
                                 .arg(braced(driver), host)
                                 .arg(port)
                                 .arg(database, options.isEmpty() ? QString() : QLatin1Char(';') + options);
    return writeMsdasqlDataLink(
        dir, name, extended,
        QStringLiteral(";User ID=%1;Password=%2").arg(quoted(user), quoted(passwordToUse)));
}

std::optional<MariaDbServer> mariaDbServer(QString* why)
{
    MariaDbServer server;
    QString port;
    // The port is read as text first, since server.port is a number.
    const std::pair<const char*, QString*> variables[] = {
        {"QUELVANE_MARIADB_DRIVER", &server.driver},
        {"QUELVANE_MARIADB_HOST", &server.host},
        {"QUELVANE_MARIADB_PORT", &port},
        {"QUELVANE_MARIADB_USER", &server.user},
        {"QUELVANE_MARIADB_PASSWORD", &server.password},
        {"QUELVANE_MARIADB_DATABASE", &server.database},
    };
    QStringList missing;
    for (const auto& [name, value] : variables) {
        *value = qEnvironmentVariable(name);
        // An empty variable counts as missing. The loop goes on, so the reason names all of them
        // at once.
        if (value->isEmpty())
            missing.append(QString::fromLatin1(name));
    }
    if (!missing.isEmpty()) {
        if (why)
            *why = QStringLiteral("not set: %1 (scripts/test.sh starts the server)").arg(missing.join(", "));
        return std::nullopt;
    }
    server.port = port.toInt();
    return server;
}

std::optional<QString> sqliteOdbcDriver(QString* why)
{
    // Matches the per-architecture library directories, such as x86_64-linux-gnu; the first one
    // holding the driver wins.
    const QStringList candidates =
        QDir(QStringLiteral("/usr/lib")).entryList({QStringLiteral("*-linux-gnu*")}, QDir::Dirs);
    for (const QString& arch : candidates) {
        const QString path = QStringLiteral("/usr/lib/%1/odbc/libsqlite3odbc.so").arg(arch);
        if (QFileInfo(path).isFile())
            return path;
    }
    // For systems that keep the driver outside such a directory.
    if (QFileInfo(QStringLiteral("/usr/lib/odbc/libsqlite3odbc.so")).isFile())
        return QStringLiteral("/usr/lib/odbc/libsqlite3odbc.so");
    if (why)
        *why = QStringLiteral("libsqlite3odbc.so not found (package libsqliteodbc)");
    return std::nullopt;
}

QString writeSqliteOdbcDataLink(const QTemporaryDir& dir, const QString& name, const QString& driver,
                                const QString& databasePath)
{
    return writeMsdasqlDataLink(
        dir, name, QStringLiteral("DRIVER=%1;Database=%2").arg(braced(driver), databasePath), {});
}

} // namespace quelvane::test
