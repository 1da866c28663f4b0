#pragma once

#include "support/TestSupport.h"

#include <optional>
#include <QString>
#include <QTemporaryDir>

namespace quelvane::test {

// The MariaDB server that scripts/services/mariadb.sh starts for the tests, reached through
// MariaDB Connector/ODBC named by its driver file.
struct MariaDbServer
{
    QString driver;
    QString host;
    int port = 0;
    QString user;
    QString password;
    QString database;

    // A data-link file (MSDASQL) with the driver, server and database in Extended Properties, this
    // user and the given password; `options` are further ODBC keys ("KEY=value;...").
    QString writeDataLink(const QTemporaryDir& dir, const QString& name, const QString& passwordToUse,
                          const QString& options = {}) const;
    QString writeDataLink(const QTemporaryDir& dir, const QString& name) const
    {
        return writeDataLink(dir, name, password);
    }
};

// The server, or nothing when its variables are not set (the reason in `why`).
std::optional<MariaDbServer> mariaDbServer(QString* why = nullptr);

// The SQLite3 ODBC driver's file, or nothing when it is not installed.
std::optional<QString> sqliteOdbcDriver(QString* why = nullptr);

// A data-link file (MSDASQL) opening the SQLite database file through the SQLite3 ODBC driver (which
// takes no braces around the file name, so the path holds no ";").
QString writeSqliteOdbcDataLink(const QTemporaryDir& dir, const QString& name, const QString& driver,
                                const QString& databasePath);

} // namespace quelvane::test

// In a test body or SetUp: binds `name` to what `finder(&why)` found, or skips the test when it
// found nothing (fails instead when the whole suite must have every component).
#define QUELVANE_REQUIRE_COMPONENT(name, finder, label)                                                      \
    QString name##Why;                                                                                       \
    const auto name##Found = finder(&name##Why);                                                             \
    if (!name##Found) {                                                                                      \
        if (quelvane::test::suiteRequiresAllComponents())                                                    \
            FAIL() << label " is required: " << name##Why.toStdString();                                     \
        GTEST_SKIP() << label " not available: " << name##Why.toStdString();                                 \
    }                                                                                                        \
    const auto& name = *name##Found

#define QUELVANE_REQUIRE_MARIADB(server)                                                                     \
    QUELVANE_REQUIRE_COMPONENT(server, quelvane::test::mariaDbServer, "MariaDB")
#define QUELVANE_REQUIRE_SQLITE_ODBC(driver)                                                                 \
    QUELVANE_REQUIRE_COMPONENT(driver, quelvane::test::sqliteOdbcDriver, "The SQLite3 ODBC driver")
