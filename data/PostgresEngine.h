#pragma once

#include "data/Database.h"
#include "data/DataLink.h"
#include "platform/RegionalFormats.h"

#include <chrono>
#include <cstddef>
#include <QString>
#include <QStringList>

struct pg_conn;
struct pg_result;

namespace quelvane {

// A connection to a PostgreSQL server through libpq, without ODBC. Everything runs on the caller's
// thread against deadlines: connecting by PQconnectPoll, a statement by PQsendQuery with a cancel
// at its timeout, and a connection whose server does not answer the cancel is dropped.
class PostgresConnection final : public Connection
{
public:
    // Tries the plan's hosts in turn, each within the login timeout. Throws Error (secrets removed).
    PostgresConnection(const ConnectionPlan& plan, RegionalFormats formats);
    ~PostgresConnection() override;
    PostgresConnection(const PostgresConnection&) = delete;
    PostgresConnection& operator=(const PostgresConnection&) = delete;

    using Connection::execute;
    RecordSet execute(const QString& statement, std::chrono::seconds timeout, const FetchPlan& plan) override;
    // The link is lost, dropped at a deadline, or the server ended the session.
    bool isDead() override;

private:
    using Clock = std::chrono::steady_clock;
    class Run;

    // Brings the session to the settings the value texts are read by, and learns the money scale.
    void prepareSession(Clock::time_point deadline);
    [[noreturn]] void fail(const QString& message);
    void drop();

    pg_conn* m_conn = nullptr;
    RegionalFormats m_formats;
    QStringList m_secrets;
    int m_moneyScale = -1;
    QString m_lastState;
    // A monitor's statement returns about as many rows each time: room for them is made at once.
    std::size_t m_lastRecordCount = 0;
    qsizetype m_lastTextLength = 0;
};

} // namespace quelvane
