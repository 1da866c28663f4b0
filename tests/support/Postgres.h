#pragma once

#include "support/TestSupport.h"

#include <optional>
#include <QString>
#include <QTemporaryDir>

namespace quelvane::test {

// The PostgreSQL server that scripts/services/postgres.sh starts for the tests, as its variables
// describe it.
struct PostgresServer
{
    QString dsn;
    QString host;
    int port = 0;
    QString user;
    QString password;
    QString database;
    QString binDir;
    QString dataDir;
    QString control; // script taking "start" or "stop"

    // A data-link file (MSDASQL) naming the DSN, with this user and the given password.
    QString writeDataLink(const QTemporaryDir& dir, const QString& name, const QString& passwordToUse) const;
    QString writeDataLink(const QTemporaryDir& dir, const QString& name) const
    {
        return writeDataLink(dir, name, password);
    }

    // A data-link file with Provider=PostgreSQL (libpq) for this server, user and database, the given
    // password (none when empty) and Extended Properties; `dataSource` replaces "host:port".
    QString writeLibpqDataLink(const QTemporaryDir& dir, const QString& name, const QString& passwordToUse,
                               const QString& extendedProperties = QString(),
                               const QString& dataSource = QString()) const;

    // Stops (in pg_ctl's shutdown mode: fast, immediate) or starts the server and waits until it is
    // done; false with the reason in `error`.
    bool stop(QString* error = nullptr, const QString& mode = QStringLiteral("fast")) const;
    bool start(QString* error = nullptr) const;
};

// The server, or nothing when its variables are not set (the reason in `why`).
std::optional<PostgresServer> postgresServer(QString* why = nullptr);

} // namespace quelvane::test

// In a test body or SetUp: binds `server` to the test server, or skips the test when there is none
// (fails instead when the whole suite must have every component).
#define QUELVANE_REQUIRE_POSTGRES(server)                                                                    \
    QString server##Why;                                                                                     \
    const std::optional<quelvane::test::PostgresServer> server##Found =                                      \
        quelvane::test::postgresServer(&server##Why);                                                        \
    if (!server##Found) {                                                                                    \
        if (quelvane::test::suiteRequiresAllComponents())                                                    \
            FAIL() << "PostgreSQL is required: " << server##Why.toStdString();                               \
        GTEST_SKIP() << "PostgreSQL not available: " << server##Why.toStdString();                           \
    }                                                                                                        \
    const quelvane::test::PostgresServer& server = *server##Found
