#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

namespace quelvane {

class ReadOnlyFile;

// key=value;... as OLE DB init strings and ADO connection strings write them. Keys keep their
// spelling; values may be quoted with " or ' (a doubled quote inside stands for one).
using InitProperties = std::vector<std::pair<QString, QString>>;
InitProperties parseInitString(const QString& text);
// The same for ODBC connection strings, whose values may be braced ("}}" standing for "}").
InitProperties parseOdbcConnectionString(const QString& text);
// First value of a key, compared case-insensitively; null QString when absent.
QString initProperty(const InitProperties& properties, const QString& key);

// Reads a data-link file (UTF-16LE with BOM as Windows writes it, UTF-8, or 8-bit): the "[oledb]"
// header and ';' lines are skipped and the first other line is the init string. Throws Error.
QString readDataLinkFile(const QString& path);

enum class EngineKind
{
    Sqlite,
    Odbc,
    Postgres
};

// What the data layer connects to. `secrets` holds the values (passwords) that no message may show.
struct ConnectionPlan
{
    EngineKind engine = EngineKind::Sqlite;
    QString sqlitePath;
    QString odbcConnectionString;
    // PostgreSQL through libpq: the hosts tried in turn (host, port; either may be empty, for
    // libpq's defaults) and the keyword/value pairs of every attempt.
    std::vector<std::pair<QString, QString>> postgresHosts;
    InitProperties postgresParameters;
    QStringList secrets;
    // How long connecting may take: the data link's "Connect Timeout" in seconds when it is a
    // positive whole number, else this default, so that a server that never answers holds nothing.
    std::chrono::seconds loginTimeout{DefaultLoginTimeout};
    static constexpr std::chrono::seconds DefaultLoginTimeout{15};
    // A driver library named by path, checked and open for the rest of the run: the connection
    // string names it by this descriptor.
    std::shared_ptr<const ReadOnlyFile> driverLibrary;
};

// The installed ODBC driver names, for the SQL Server providers.
using DriverLister = std::function<QStringList()>;

// From the query's connection string ("FILE NAME=x.udl", or an init string itself) to a plan, by the
// provider table. Throws Error with texts that carry no password and no whole connection string.
ConnectionPlan planConnection(const QString& connectionString, const DriverLister& installedOdbcDrivers);

// Braces a value for an ODBC connection string when it needs it ("}" doubled), so no value can
// add keys of its own.
QString odbcQuoteValue(const QString& value);

// Whether the ODBC driver manager's trace hides every secret of the connection string: it masks
// what follows each "PWD=" only up to the next ';' or ']', so a password under any other key (a
// driver's own, or libpq's inside psqlODBC's pqopt) is never hidden.
bool traceHidesSecrets(const QString& odbcConnectionString, const QStringList& secrets);

// Replaces every secret in a message by "***".
QString scrubSecrets(QString message, const QStringList& secrets);

} // namespace quelvane
