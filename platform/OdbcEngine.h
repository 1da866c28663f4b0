#pragma once

#include "platform/Database.h"
#include "platform/RegionalFormats.h"

#include <chrono>
#include <QString>
#include <QStringList>

namespace quelvane {

// A connection through the ODBC driver manager (unixODBC), made with SQLDriverConnect.
class OdbcConnection final : public Connection
{
public:
    // Throws Error with the driver's diagnostics (secrets removed) when the connection fails.
    OdbcConnection(const QString& odbcConnectionString, RegionalFormats formats, QStringList secrets);
    ~OdbcConnection() override;
    OdbcConnection(const OdbcConnection&) = delete;
    OdbcConnection& operator=(const OdbcConnection&) = delete;

    using Connection::execute;
    RecordSet execute(const QString& statement, std::chrono::seconds timeout, const FetchPlan& plan) override;
    // A communication-link failure (SQLSTATE class 08) in the last failure, or the driver says so.
    bool isDead() override;

private:
    // Handles are kept as void* here so that this header needs no ODBC headers.
    void* m_environment = nullptr;
    void* m_connection = nullptr;
    // Results are fetched a block of rows at a time into bound columns.
    bool m_getDataInBlocks = false;
    RegionalFormats m_formats;
    QStringList m_secrets;
    QStringList m_lastStates;
};

} // namespace quelvane
