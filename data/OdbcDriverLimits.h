#pragma once

#include <chrono>
#include <functional>
#include <QString>

namespace quelvane {

// Limits at the socket that the drivers which take them are given, so that a driver whose server
// stops answering gives the call back by itself; the caller's deadline meanwhile leaves it to the
// driver. A data link that sets one of them, in its connection string or its DSN, keeps its own.
//
// psqlODBC (libpq): keepalives after 10 s idle, every 5 s, 3 unanswered end the connection, and
// data unacknowledged for 30 s (tcp_user_timeout) does too. MariaDB Connector/ODBC: the login
// timeout for the server's greeting (CONN_TIMEOUT: the driver leaves the login timeout attribute
// aside there), and 30 s of silence on a read or write (READ_TIMEOUT, WRITE_TIMEOUT).
enum class OdbcDriverKind
{
    Other,
    PostgreSql,
    MariaDb,
};

// The longest silence of a socket that the limits allow, past every deadline of a call.
constexpr std::chrono::seconds SilentSocketLimit{30};

// A DSN's setting as odbc.ini holds it; empty when it has none.
using DsnSetting = std::function<QString(const QString& dsn, const QString& key)>;

// The driver a connection string reaches: by its DRIVER (a name registered in odbcinst.ini or a
// library's path), else by its DSN's Driver.
OdbcDriverKind odbcDriverKindOf(const QString& odbcConnectionString);

// The connection string with the kind's limits appended where neither it nor its DSN sets them.
QString withDriverLimits(const QString& odbcConnectionString, OdbcDriverKind kind,
                         std::chrono::seconds loginTimeout, const DsnSetting& dsnSetting);

// The same, with the driver and the DSN's settings as unixODBC's files have them.
QString withDriverLimits(const QString& odbcConnectionString, std::chrono::seconds loginTimeout);

} // namespace quelvane
