#pragma once

#include "data/Database.h"
#include "data/DriverThread.h"
#include "platform/RegionalFormats.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <QString>
#include <QStringList>
#include <sql.h>

namespace quelvane {

// What a connection's handles and settings are, shared with the thread that runs a statement: a
// statement abandoned at its deadline keeps them until the driver lets it go.
struct OdbcSession
{
    SQLHENV environment = SQL_NULL_HENV;
    SQLHDBC connection = SQL_NULL_HDBC;
    bool connected = false;
    bool getDataInBlocks = false;
    RegionalFormats formats;
    QStringList secrets;

    ~OdbcSession()
    {
        if (connection != SQL_NULL_HDBC) {
            if (connected)
                SQLDisconnect(connection);
            SQLFreeHandle(SQL_HANDLE_DBC, connection);
        }
        if (environment != SQL_NULL_HENV)
            SQLFreeHandle(SQL_HANDLE_ENV, environment);
    }
};

namespace odbc {

// One statement's run on its thread, as the waiting caller and the canceller see it.
struct DriverCall
{
    // Written by the statement's thread, read by the caller once that thread has finished.
    std::optional<RecordSet> result;
    QString error;
    bool outOfMemory = false;
    QStringList states;
    std::atomic<bool> driverTimesOut{false};

    // The statement while it may be cancelled.
    const std::shared_ptr<CancelPoint> cancel = std::make_shared<CancelPoint>();
};

// Runs the statement on the session and fetches its result; throws Error, its states in `call`.
RecordSet runStatement(const OdbcSession& session, DriverCall& call, const QString& statement,
                       std::chrono::seconds timeout, const FetchPlan& plan);

} // namespace odbc

} // namespace quelvane
