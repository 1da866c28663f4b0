/*
 * Runs statements on a PostgreSQL server through libpq's asynchronous calls, so that connecting,
 * sending and reading each wait against a deadline. The constructor tries the hosts in turn and
 * prepareSession fixes the settings the value texts are read by; execute then sends a batch and
 * feeds its results to a Run, which builds one RecordSet. A statement past its deadline is
 * cancelled first, and the connection is dropped only if that does not end it in time. A null
 * m_conn marks a dropped connection, which execute refuses to use.
 */
#include "data/PostgresEngine.h"

#include "data/DriverThread.h"
#include "data/OdbcEngine.h"
#include "data/PostgresValues.h"
#include "platform/Error.h"
#include "platform/SocketWait.h"

#include <algorithm>
#include <libpq-fe.h>
#include <new>
#include <optional>
#include <QByteArray>
#include <vector>

namespace quelvane {

namespace {

using Clock = std::chrono::steady_clock;

// A result is freed on its own, apart from its connection, so the guard may still clear it after
// take() has dropped the connection.
struct ResultGuard
{
    PGresult* result;
    ~ResultGuard() { PQclear(result); }
};

QString trimmedMessage(const char* text)
{
    return QString::fromUtf8(text).trimmed();
}

// "relation "x" does not exist (SQLSTATE 42P01)": the server's own words and state.
QString messageOf(const PGresult* result)
{
    // Both fields are null for an error that libpq made itself, such as a lost link; its whole
    // message is then shown without a state.
    const char* primary = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
    const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
    const QString text = primary ? QStringLiteral("ERROR: ") + trimmedMessage(primary)
                                 : trimmedMessage(PQresultErrorMessage(result));
    // Both texts go into one arg call, which fills the places in a single pass: a "%2" within the
    // server's message stays as it is.
    return state ? QStringLiteral("%1 (SQLSTATE %2)").arg(text, QLatin1String(state)) : text;
}

// Keyword and value arrays for PQconnectStartParams, kept alive with their texts.
class Parameters
{
public:
    void add(const QString& key, const QString& value)
    {
        m_texts.push_back(key.toUtf8());
        m_texts.push_back(value.toUtf8());
    }
    // Null-terminated arrays over the texts added so far.
    void finish()
    {
        // Keys stand at even places of m_texts and values at odd ones, so the loop takes them in
        // pairs. Call this after the last add: a text added later is in neither array.
        m_keys.clear();
        m_values.clear();
        for (std::size_t i = 0; i + 1 < m_texts.size(); i += 2) {
            m_keys.push_back(m_texts[i].constData());
            m_values.push_back(m_texts[i + 1].constData());
        }
        m_keys.push_back(nullptr);
        m_values.push_back(nullptr);
    }
    const char* const* keys() const { return m_keys.data(); }
    const char* const* values() const { return m_values.data(); }

private:
    std::vector<QByteArray> m_texts;
    std::vector<const char*> m_keys;
    std::vector<const char*> m_values;
};

// Waits until libpq has a whole result to give, or knows the link failed; false at the deadline.
bool awaitResult(PGconn* conn, Clock::time_point deadline)
{
    // A broken socket also gives true: the caller goes on to PQgetResult, which hands over the
    // error, while false is kept for the deadline alone.
    while (PQisBusy(conn)) {
        const int socket = PQsocket(conn);
        if (socket < 0)
            return true;
        if (waitForSocket(socket, false, deadline) == SocketWait::TimedOut)
            return false;
        if (!PQconsumeInput(conn))
            return true; // PQgetResult tells the failure
    }
    return true;
}

// Sends what libpq holds of the query; false at the deadline.
bool flushQuery(PGconn* conn, Clock::time_point deadline)
{
    int pending = 0;
    // PQflush gives 1 while data is left, 0 when all is sent and -1 on failure. Both of the latter
    // end the loop with true, as a failure shows when the result is read.
    while ((pending = PQflush(conn)) == 1) {
        const int socket = PQsocket(conn);
        if (socket < 0)
            return true;
        if (waitForSocket(socket, true, deadline) == SocketWait::TimedOut)
            return false;
        // The server may answer before the whole query is in: read, so that neither side stalls.
        if (!PQconsumeInput(conn))
            return true;
    }
    return true;
}

// The request only asks the server to stop. The statement's remaining results still arrive on conn
// and must be read to their end before another query can be sent.
void sendCancel(PGconn* conn)
{
    PGcancel* cancel = PQgetCancel(conn);
    if (cancel == nullptr)
        return;
    char error[256];
    PQcancel(cancel, error, sizeof error);
    PQfreeCancel(cancel);
}

// One host's connection within the deadline; null with the reason in `error`.
PGconn* connectTo(const Parameters& parameters, Clock::time_point deadline, std::chrono::seconds timeout,
                  QString& error)
{
    PGconn* conn = PQconnectStartParams(parameters.keys(), parameters.values(), 0);
    if (conn == nullptr)
        throw std::bad_alloc();
    // libpq wants a new connection treated as if it had last asked to write, so the first wait is
    // for a writable socket and PQconnectPoll comes after it.
    PostgresPollingStatusType polling = PGRES_POLLING_WRITING;
    if (PQstatus(conn) == CONNECTION_BAD)
        polling = PGRES_POLLING_FAILED;
    for (;;) {
        if (polling == PGRES_POLLING_OK)
            return conn;
        if (polling == PGRES_POLLING_FAILED) {
            error = trimmedMessage(PQerrorMessage(conn));
            PQfinish(conn);
            return nullptr;
        }
        // The socket changes as libpq tries each of a host name's addresses.
        const int socket = PQsocket(conn);
        if (socket >= 0 &&
            waitForSocket(socket, polling == PGRES_POLLING_WRITING, deadline) == SocketWait::TimedOut) {
            const char* host = PQhost(conn);
            error = QStringLiteral("no answer from %1 within %2 seconds")
                        .arg(host && *host ? QString::fromUtf8(host) : QStringLiteral("the server"))
                        .arg(timeout.count());
            PQfinish(conn);
            return nullptr;
        }
        polling = PQconnectPoll(conn);
    }
}

// The kind decides how a value's text is read; the type name serves only the message of a cell
// that cannot be shown.
struct Column
{
    pgvalue::Kind kind;
    QString typeName;
};

} // namespace

PostgresConnection::PostgresConnection(const ConnectionPlan& plan, RegionalFormats formats)
    : m_formats(std::move(formats)), m_secrets(plan.secrets)
{
    std::vector<std::pair<QString, QString>> hosts = plan.postgresHosts;
    if (hosts.empty())
        hosts.emplace_back(); // libpq's own defaults: PGHOST, a service, the local socket
    // A login timeout of zero is raised to one second, since the deadline would otherwise have
    // passed before the first wait.
    const std::chrono::seconds timeout = std::max(plan.loginTimeout, std::chrono::seconds(1));
    QStringList failures;
    // Each host in turn has the whole login timeout, so one that never answers does not keep the
    // next from being tried.
    for (const auto& [host, port] : hosts) {
        Parameters parameters;
        if (!host.isEmpty())
            parameters.add(QStringLiteral("host"), host);
        if (!port.isEmpty())
            parameters.add(QStringLiteral("port"), port);
        for (const auto& [key, value] : plan.postgresParameters)
            parameters.add(key, value);
        parameters.finish();
        QString error;
        // One deadline covers both the connection and its session settings: with 10 seconds, a
        // host that takes 8 to connect leaves 2 for prepareSession.
        const Clock::time_point deadline = Clock::now() + timeout;
        m_conn = connectTo(parameters, deadline, timeout, error);
        if (m_conn != nullptr) {
            try {
                prepareSession(deadline);
                return;
            } catch (const Error& failure) {
                // The connection must be dropped here: the next host overwrites m_conn, and after
                // a throwing constructor no destructor runs to close it.
                error = failure.message();
                drop();
            }
        }
        failures.append(error);
    }
    throw Error(scrubSecrets(QStringLiteral("The PostgreSQL connection could not be made: ") +
                                 failures.join(QLatin1Char('\n')),
                             m_secrets));
}

PostgresConnection::~PostgresConnection()
{
    drop();
}

// Setting m_conn to null makes a second call harmless, which matters as prepareSession may drop
// the connection before its caller does so again.
void PostgresConnection::drop()
{
    if (m_conn != nullptr)
        PQfinish(m_conn);
    m_conn = nullptr;
}

void PostgresConnection::fail(const QString& message)
{
    throw Error(scrubSecrets(message, m_secrets));
}

// Besides a dropped or broken link, the SQLSTATE of the last run counts. execute clears it at its
// start, so that verdict holds only until the next statement.
bool PostgresConnection::isDead()
{
    return m_conn == nullptr || PQstatus(m_conn) == CONNECTION_BAD ||
           sqlStateMeansDeadConnection(m_lastState);
}

void PostgresConnection::prepareSession(Clock::time_point deadline)
{
    // Dates in ISO whatever the server's DateStyle; floating-point texts exact on servers before 12
    // too; and the money scale, which follows the server's lc_monetary.
    QByteArray settings;
    // The value is the one the server last reported, so looking at it costs no round trip. It also
    // names the field order, as in "ISO, DMY", hence the comparison of three characters only.
    const char* dateStyle = PQparameterStatus(m_conn, "DateStyle");
    if (dateStyle == nullptr || qstrncmp(dateStyle, "ISO", 3) != 0)
        settings += "SET DateStyle = ISO;";
    if (PQserverVersion(m_conn) < 120000)
        settings += "SET extra_float_digits = 3;";
    const char* encoding = PQparameterStatus(m_conn, "client_encoding");
    if (encoding == nullptr || qstrcmp(encoding, "UTF8") != 0)
        settings += "SET client_encoding = 'UTF8';";
    const bool probeMoney = m_moneyScale < 0;
    const QByteArray probe = "SELECT CAST(CAST(1 AS money) AS numeric)";
    // The statements of one query string run as a single transaction, so a failing money probe
    // takes the SETs before it back as well. The second round therefore sends the settings again
    // without the probe, or returns at once when there are none.
    for (const QByteArray& sql : {settings + (probeMoney ? probe : QByteArray()), settings}) {
        if (sql.isEmpty())
            return;
        if (!PQsendQuery(m_conn, sql.constData()))
            fail(trimmedMessage(PQerrorMessage(m_conn)));
        QString error;
        // Every result must be taken until PQgetResult gives null, even after an error; libpq
        // refuses the next PQsendQuery before that.
        while (true) {
            if (!flushQuery(m_conn, deadline) || !awaitResult(m_conn, deadline)) {
                drop();
                throw Error(QStringLiteral("the server did not answer in time"));
            }
            PGresult* result = PQgetResult(m_conn);
            if (result == nullptr)
                break;
            const ResultGuard guard{result};
            if (PQresultStatus(result) == PGRES_FATAL_ERROR && error.isEmpty())
                error = messageOf(result);
            else if (PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) == 1) {
                // The digits after the point are the scale: "1.00" has 4 characters and its point
                // at 1, giving 4 - 1 - 1 = 2, while "1" has no point and gives 0.
                const QByteArray scale(PQgetvalue(result, 0, 0));
                const qsizetype point = scale.indexOf('.');
                m_moneyScale = point < 0 ? 0 : static_cast<int>(scale.size() - point - 1);
            }
        }
        if (error.isEmpty())
            return;
        if (PQstatus(m_conn) == CONNECTION_BAD)
            fail(error);
        // A server without money: its columns fail their cells, the settings are made alone.
    }
}

// One statement's run: the results of the batch as they come, the first result set's records
// taken into the record set.
class PostgresConnection::Run
{
public:
    // The plan is kept by reference and must outlive the run. Every result goes through take() in
    // order, then finish() is called once, as it moves the records out.
    Run(PostgresConnection& connection, const FetchPlan& plan) : m_connection(connection), m_plan(plan) {}

    void take(PGresult* result)
    {
        switch (PQresultStatus(result)) {
        case PGRES_SINGLE_TUPLE:
        case PGRES_TUPLES_OK:
            // Only one result set is kept: later ones are passed over once m_complete is set, and
            // one without columns does not count as the first. A set without rows still gets here
            // through its closing PGRES_TUPLES_OK, so its column names are shown.
            if (m_complete || !m_failure.isEmpty() || m_outOfMemory || (!m_result && PQnfields(result) == 0))
                break;
            // Errors are stored rather than thrown on, so that execute can read the batch to its
            // end and leave the connection fit for the next statement.
            try {
                if (!m_result)
                    begin(result);
                appendRows(result);
            } catch (const Error& failure) {
                m_failure = failure.message();
            } catch (const std::bad_alloc&) {
                m_outOfMemory = true;
            }
            // The rest of the result is of no use: a cancel spares fetching it.
            if (!m_failure.isEmpty() || m_outOfMemory)
                sendCancel(m_connection.m_conn);
            if (PQresultStatus(result) == PGRES_TUPLES_OK)
                m_complete = true;
            break;
        case PGRES_COPY_IN:
            // The message makes the server fail the COPY, which then arrives as an ordinary error
            // result. Without it PQgetResult would report the same COPY state again and again.
            PQputCopyEnd(m_connection.m_conn, "COPY FROM STDIN has no data here");
            break;
        case PGRES_COPY_OUT:
        case PGRES_COPY_BOTH:
            if (m_error.isEmpty())
                m_error = QStringLiteral("A COPY to the client cannot be shown");
            // Dropping the connection spares reading the copied data; execute sees the null m_conn
            // and leaves its loop.
            m_connection.drop();
            break;
        case PGRES_FATAL_ERROR:
            // The first error of the batch is kept with its state, which isDead() looks at later.
            if (m_error.isEmpty()) {
                m_error = messageOf(result);
                const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
                m_connection.m_lastState = state ? QString::fromLatin1(state) : QString();
            }
            break;
        default:
            break;
        }
    }

    // The outcome once every result is in; throws Error.
    RecordSet finish()
    {
        // A failure of our own reading goes before the server's error, which may be no more than
        // the answer to the cancel that take() sent.
        if (!m_error.isEmpty() && m_failure.isEmpty() && !m_outOfMemory)
            m_connection.fail(m_error);
        if (m_outOfMemory)
            throw std::bad_alloc();
        if (!m_failure.isEmpty())
            throw Error(m_failure);
        if (!m_result)
            throw Error(QStringLiteral("CommandText does not return a result set"));
        // The sizes of this result are the next run's guess in begin(), where at least 64 records
        // are reserved.
        m_connection.m_lastRecordCount = static_cast<std::size_t>(m_result->recordCount());
        m_connection.m_lastTextLength = m_result->textLength();
        return std::move(*m_result);
    }

    const QString& error() const { return m_error; }

private:
    void begin(const PGresult* result)
    {
        const int fields = PQnfields(result);
        QStringList names;
        for (int i = 0; i < fields; ++i) {
            const unsigned int type = PQftype(result, i);
            m_columns.push_back({pgvalue::kindOfType(type), pgvalue::typeNameOf(type)});
            names.append(QString::fromUtf8(PQfname(result, i)));
        }
        m_result.emplace(names, m_plan);
        m_result->reserve(std::max<std::size_t>(64, m_connection.m_lastRecordCount),
                          m_connection.m_lastTextLength);
    }

    void appendRows(const PGresult* result)
    {
        RecordSet& records = *m_result;
        const int rows = PQntuples(result);
        const int fields = static_cast<int>(m_columns.size());
        for (int row = 0; row < rows; ++row) {
            QString& out = records.pendingText();
            for (int field = 0; field < fields; ++field) {
                // NULL is asked for first, because PQgetvalue gives an empty string for it, just
                // as for an empty text. Whichever way is taken, each field closes exactly one
                // cell, which keeps the cells in step with the columns.
                if (PQgetisnull(result, row, field)) {
                    records.endNullCell();
                    continue;
                }
                const Column& column = m_columns[static_cast<std::size_t>(field)];
                if (pgvalue::appendValue(out, column.kind, PQgetvalue(result, row, field),
                                         PQgetlength(result, row, field), m_connection.m_moneyScale,
                                         m_connection.m_formats))
                    records.endCell(pgvalue::cellKindOf(column.kind));
                else
                    records.appendFailedCell(QStringLiteral("Unsupported field type (%1) in field %2")
                                                 .arg(column.typeName, records.fieldName(field)));
            }
            records.endRecord();
        }
    }

    PostgresConnection& m_connection;
    const FetchPlan& m_plan;
    std::vector<Column> m_columns;
    std::optional<RecordSet> m_result;
    bool m_complete = false;
    QString m_error;
    QString m_failure; // of our own reading: a result too large
    bool m_outOfMemory = false;
};

RecordSet PostgresConnection::execute(const QString& statement, std::chrono::seconds timeout,
                                      const FetchPlan& plan)
{
    if (m_conn == nullptr)
        throw Error(QStringLiteral("The connection was dropped"));
    m_lastState.clear();
    // A timeout of zero or less means no limit. Otherwise the deadline also covers the session
    // settings that may have to be made again below.
    const Clock::time_point deadline =
        timeout.count() > 0 ? Clock::now() + timeout : Clock::time_point::max();
    // A statement of the last run may have changed what the texts are read by.
    const char* dateStyle = PQparameterStatus(m_conn, "DateStyle");
    const char* encoding = PQparameterStatus(m_conn, "client_encoding");
    if (dateStyle == nullptr || qstrncmp(dateStyle, "ISO", 3) != 0 || encoding == nullptr ||
        qstrcmp(encoding, "UTF8") != 0) {
        try {
            prepareSession(deadline);
        } catch (const Error& failure) {
            // Without these settings the texts of dates or characters could be misread, so the
            // connection is given up rather than used.
            drop();
            throw;
        }
    }

    // In blocking mode, sending a long statement could wait on the server beyond the deadline; now
    // libpq keeps the unsent part for flushQuery.
    PQsetnonblocking(m_conn, 1);
    if (!PQsendQuery(m_conn, statement.toUtf8().constData()))
        fail(trimmedMessage(PQerrorMessage(m_conn)));
    // Row by row, so that neither road holds the server's whole result beside its own texts.
    PQsetSingleRowMode(m_conn);

    Run run(*this, plan);
    bool cancelled = false;
    Clock::time_point limit = deadline;
    bool sent = flushQuery(m_conn, limit);
    for (;;) {
        // The first time the limit passes, the cancel is sent and CancelGrace starts as a new
        // limit; the second time the connection goes. With a timeout of 30 seconds, the caller
        // waits for 30 seconds plus that grace.
        if (!sent || !awaitResult(m_conn, limit)) {
            if (!cancelled) {
                cancelled = true;
                sendCancel(m_conn);
                limit = Clock::now() + CancelGrace; // then the connection is dropped
                // Any unsent rest of the statement must still go out, or the server would keep
                // waiting for the end of the message.
                sent = flushQuery(m_conn, limit);
                continue;
            }
            drop();
            throw commandTimedOut(
                QStringLiteral("the server did not end it when cancelled, so the connection is dropped"));
        }
        PGresult* result = PQgetResult(m_conn);
        // Null means that the whole batch is answered and the connection is free for another
        // query.
        if (result == nullptr)
            break;
        const ResultGuard guard{result};
        run.take(result);
        if (m_conn == nullptr)
            break;
    }
    // A cancelled statement's rows may be what the cancel made of it: never shown.
    if (cancelled)
        throw commandTimedOut(scrubSecrets(run.error(), m_secrets));
    return run.finish();
}

} // namespace quelvane
