#pragma once

#include "data/Database.h"
#include "platform/RegionalFormats.h"

#include <chrono>
#include <memory>
#include <QString>
#include <QStringList>

namespace quelvane {

class DriverLane;
struct OdbcSession;

// Whether a failure with this SQLSTATE leaves the connection beyond use.
bool sqlStateMeansDeadConnection(const QString& state);

// A connection through the ODBC driver manager (unixODBC), made with SQLDriverConnect. The login
// and each statement run on a thread of their own, so that the timeouts hold on every driver: at
// the deadline a statement is cancelled, and one that the driver does not give back then has the
// connection dropped and is left to the driver; the data link's next call waits until it is back.
class OdbcConnection final : public Connection
{
public:
    // Throws Error with the driver's diagnostics (secrets removed) when the connection fails. The
    // lane is the data link's: its calls, abandoned ones included, one at a time.
    OdbcConnection(const QString& odbcConnectionString, RegionalFormats formats, QStringList secrets,
                   std::chrono::seconds loginTimeout, std::shared_ptr<DriverLane> lane);
    ~OdbcConnection() override;
    OdbcConnection(const OdbcConnection&) = delete;
    OdbcConnection& operator=(const OdbcConnection&) = delete;

    using Connection::execute;
    RecordSet execute(const QString& statement, std::chrono::seconds timeout, const FetchPlan& plan) override;
    // A dead-connection SQLSTATE in the last failure, or the driver says so.
    bool isDead() override;

private:
    std::shared_ptr<OdbcSession> m_session;
    std::shared_ptr<DriverLane> m_lane;
    QStringList m_lastStates;
    // A statement was abandoned at its deadline: the connection is beyond use.
    bool m_dropped = false;
};

} // namespace quelvane
