#include "data/OdbcEngine.h"

#include "data/DataLink.h"
#include "data/DriverThread.h"
#include "data/OdbcBlockReader.h"
#include "data/OdbcDiagnostics.h"
#include "data/OdbcDriverLimits.h"
#include "data/OdbcStatement.h"
#include "platform/DriverLocale.h"
#include "platform/Error.h"
#include "platform/TextCodec.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

namespace quelvane {

using odbc::Diagnostics;
using odbc::diagnosticsOf;
using odbc::DriverCall;
using odbc::fromWide;
using odbc::positionedReadsHold;
using odbc::runStatement;
using odbc::wide;

namespace {

// The connection's handles, before a connection is made; throws Error.
void allocateHandles(OdbcSession& session, std::chrono::seconds loginTimeout,
                     const QString& odbcConnectionString)
{
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &session.environment))) {
        session.environment = SQL_NULL_HENV;
        throw Error(QStringLiteral("The ODBC driver manager could not be initialised"));
    }
    SQLSetEnvAttr(session.environment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    // The connection's character conversions are those of the thread that allocates it.
    const SQLRETURN allocated = [&] {
        const DriverLocaleScope locale;
        return SQLAllocHandle(SQL_HANDLE_DBC, session.environment, &session.connection);
    }();
    if (!SQL_SUCCEEDED(allocated)) {
        session.connection = SQL_NULL_HDBC;
        throw Error(scrubSecrets(diagnosticsOf(SQL_HANDLE_ENV, session.environment).text, session.secrets));
    }
    SQLSetConnectAttr(session.connection, SQL_ATTR_LOGIN_TIMEOUT,
                      reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(loginTimeout.count())),
                      SQL_IS_UINTEGER);
    // The driver manager's trace writes the connection string, hiding a password only up to a ';'.
    SQLUINTEGER trace = SQL_OPT_TRACE_OFF;
    if (SQL_SUCCEEDED(
            SQLGetConnectAttr(session.connection, SQL_ATTR_TRACE, &trace, SQL_IS_UINTEGER, nullptr)) &&
        trace == SQL_OPT_TRACE_ON && !traceHidesSecrets(odbcConnectionString, session.secrets)) {
        throw Error(
            QStringLiteral("The ODBC trace is on (Trace in odbcinst.ini) and would write the password "
                           "to its file; no connection is made while it is on"));
    }
}

struct LoginOutcome
{
    bool connected = false;
    Diagnostics diagnostics;
};

// SQLDriverConnect and what the session learns of the driver then, on the login's thread.
void logIn(OdbcSession& session, const QString& odbcConnectionString, LoginOutcome& outcome)
{
    SQLSMALLINT completedLength = 0;
    const SQLRETURN rc =
        SQLDriverConnectW(session.connection, nullptr, const_cast<SQLWCHAR*>(wide(odbcConnectionString)),
                          SQL_NTS, nullptr, 0, &completedLength, SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(rc)) {
        outcome.diagnostics = diagnosticsOf(SQL_HANDLE_DBC, session.connection);
        return;
    }
    session.connected = true;
    outcome.connected = true;
    // Long values in a block are read again by SQLGetData on their row, which needs both, and a
    // driver that really reads that row; otherwise every row is fetched alone.
    SQLUINTEGER getData = 0;
    session.getDataInBlocks = SQL_SUCCEEDED(SQLGetInfoW(session.connection, SQL_GETDATA_EXTENSIONS, &getData,
                                                        sizeof getData, nullptr)) &&
                              (getData & (SQL_GD_BLOCK | SQL_GD_BOUND)) == (SQL_GD_BLOCK | SQL_GD_BOUND) &&
                              positionedReadsHold(session.connection);
}

} // namespace

OdbcConnection::OdbcConnection(const QString& odbcConnectionString, RegionalFormats formats,
                               QStringList secrets, std::chrono::seconds loginTimeout,
                               std::shared_ptr<DriverLane> lane)
    : m_session(std::make_shared<OdbcSession>()), m_lane(std::move(lane))
{
    m_session->formats = std::move(formats);
    m_session->secrets = std::move(secrets);
    const std::chrono::seconds timeout = std::max(loginTimeout, std::chrono::seconds(1));
    const QString connectionString = withDriverLimits(odbcConnectionString, timeout);
    allocateHandles(*m_session, timeout, connectionString);

    // Not every driver keeps the login timeout: past it, the attempt is left to its thread with the
    // handles, and the data link's next login waits until the driver gives it back.
    const auto outcome = std::make_shared<LoginOutcome>();
    DriverTask login;
    login.work = [session = m_session, outcome, connectionString] {
        logIn(*session, connectionString, *outcome);
    };
    login.deadline = DriverClock::now() + timeout;
    login.what = QStringLiteral("login");
    if (runDriverTask(m_lane, std::move(login)) == CallEnd::Abandoned)
        throw Error(QStringLiteral("The ODBC connection could not be made: no answer within %1 seconds")
                        .arg(timeout.count()));
    if (!outcome->connected) {
        const QString text = outcome->diagnostics.text;
        throw Error(
            scrubSecrets(text.isEmpty() ? QStringLiteral("The ODBC connection could not be made") : text,
                         m_session->secrets));
    }
}

OdbcConnection::~OdbcConnection() = default;

bool sqlStateMeansDeadConnection(const QString& state)
{
    // Class 08 is a link failure; PostgreSQL's 57P01 to 57P03 (administrator, crash or start-up
    // shutdown) end the backend all the same.
    return state.startsWith(QLatin1String("08")) || state == QLatin1String("57P01") ||
           state == QLatin1String("57P02") || state == QLatin1String("57P03");
}

bool OdbcConnection::isDead()
{
    // A dropped connection's handles may still be in the driver's hands on the abandoned thread.
    if (m_dropped)
        return true;
    for (const QString& state : m_lastStates) {
        if (sqlStateMeansDeadConnection(state))
            return true;
    }
    // A driver may ask the server (MariaDB's pings it), which may not answer.
    const auto dead = std::make_shared<std::atomic<bool>>(false);
    DriverTask check;
    check.work = [session = m_session, dead] {
        SQLUINTEGER answer = SQL_CD_FALSE;
        *dead = SQL_SUCCEEDED(SQLGetConnectAttr(session->connection, SQL_ATTR_CONNECTION_DEAD, &answer,
                                                SQL_IS_UINTEGER, nullptr)) &&
                answer == SQL_CD_TRUE;
    };
    check.deadline = DriverClock::now() + CancelGrace;
    check.what = QStringLiteral("connection check");
    try {
        if (runDriverTask(m_lane, std::move(check)) == CallEnd::Abandoned)
            m_dropped = true;
    } catch (const Error&) {
        return false; // another call of the data link holds the driver: nothing is known of this one
    }
    return m_dropped || *dead;
}

RecordSet OdbcConnection::execute(const QString& statement, std::chrono::seconds timeout,
                                  const FetchPlan& plan)
{
    if (m_dropped)
        throw Error(QStringLiteral("The connection was dropped"));
    m_lastStates.clear();
    const auto call = std::make_shared<DriverCall>();
    FetchPlan threadPlan = plan;
    std::shared_ptr<GatedSink> gate;
    if (plan.rows) {
        gate = std::make_shared<GatedSink>(*plan.rows);
        threadPlan.rows = gate.get();
    }
    DriverTask task;
    task.work = [session = m_session, call, statement, timeout, threadPlan, gate] {
        try {
            call->result = runStatement(*session, *call, statement, timeout, threadPlan);
        } catch (const Error& failure) {
            call->error = failure.message();
        } catch (const std::bad_alloc&) {
            call->outOfMemory = true;
        }
    };
    task.cancel = call->cancel;
    if (timeout.count() > 0)
        task.deadline = DriverClock::now() + timeout;
    // A driver that keeps the time itself is given a moment to end the command its own way.
    task.driverKeepsTime = [call] { return call->driverTimesOut.load(); };
    task.what = QStringLiteral("command");
    const CallEnd end = runDriverTask(m_lane, std::move(task));
    if (end == CallEnd::Abandoned) {
        m_dropped = true;
        if (gate)
            gate->close();
        throw commandTimedOut(
            QStringLiteral("the driver did not end it when cancelled, so the connection is dropped"));
    }
    m_lastStates = call->states;
    // A cancelled command's rows may be what the cancel made of it (SLEEP answers 1): never shown.
    if (end == CallEnd::Cancelled)
        throw commandTimedOut(call->error);
    if (call->outOfMemory)
        throw std::bad_alloc();
    if (call->result)
        return std::move(*call->result);
    throw Error(call->error);
}

QStringList installedOdbcDrivers()
{
    QStringList drivers;
    SQLHENV environment = SQL_NULL_HENV;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment)))
        return drivers;
    SQLSetEnvAttr(environment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLWCHAR description[512];
    SQLWCHAR attributes[4096];
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    for (;;) {
        SQLSMALLINT descriptionLength = 0;
        SQLSMALLINT attributesLength = 0;
        const SQLRETURN rc =
            SQLDriversW(environment, direction, description, std::size(description), &descriptionLength,
                        attributes, std::size(attributes), &attributesLength);
        if (!SQL_SUCCEEDED(rc))
            break;
        drivers.append(
            fromWide(description, std::min<qsizetype>(descriptionLength, std::size(description) - 1)));
        direction = SQL_FETCH_NEXT;
    }
    SQLFreeHandle(SQL_HANDLE_ENV, environment);
    return drivers;
}

} // namespace quelvane
