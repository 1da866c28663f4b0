/*
 * Times nothing itself: each class opens its connection in the constructor, and run() executes the
 * stored statement once and reads the whole result, so a caller can repeat run() without paying
 * for the connection again. The SQLite and libpq loops add up what they read to give the reads a
 * visible use, while the ODBC loop has the driver copy the texts into bound buffers. Failures
 * become std::runtime_error with the database's own message where there is one.
 */
#include "Floors.h"

#include <libpq-fe.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlite3.h>
#include <stdexcept>
#include <vector>

namespace quelvane::bench {

SqliteFloor::SqliteFloor(const QString& databaseFile, const QString& statement)
    : m_sql(statement.toStdString())
{
    // Without SQLITE_OPEN_CREATE a missing file is an error instead of a new, empty database.
    // NOMUTEX leaves out the connection's lock, so one object must not be used by two threads at
    // once.
    if (sqlite3_open_v2(databaseFile.toLocal8Bit().constData(), &m_db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
        throw std::runtime_error("cannot open " + databaseFile.toStdString());
}

SqliteFloor::~SqliteFloor()
{
    sqlite3_close_v2(m_db);
}

std::size_t SqliteFloor::run()
{
    // Prepared anew in each run, so compiling the statement is part of the floor.
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(m_db, m_sql.c_str(), static_cast<int>(m_sql.size()), &stmt, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(m_db));
    const int columns = sqlite3_column_count(stmt);
    std::size_t rows = 0;
    std::size_t bytes = 0;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        for (int i = 0; i < columns; ++i) {
            // The text is asked for before its length: this call converts the value, and
            // sqlite3_column_bytes then gives the length of the converted text. An SQL NULL comes
            // back as a null pointer and counts 0.
            const unsigned char* text = sqlite3_column_text(stmt, i);
            bytes += text != nullptr ? static_cast<std::size_t>(sqlite3_column_bytes(stmt, i)) : 0;
        }
        ++rows;
    }
    // Finalized before rc is looked at, so the statement is released on the failure path too.
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE)
        throw std::runtime_error(sqlite3_errmsg(m_db));
    // Keeps the reads from being optimised away.
    if (bytes == static_cast<std::size_t>(-1))
        throw std::runtime_error("impossible");
    return rows;
}

namespace {

std::string odbcDiagnostic(SQLSMALLINT type, SQLHANDLE handle)
{
    SQLCHAR state[6] = {};
    SQLCHAR text[512] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    if (SQL_SUCCEEDED(SQLGetDiagRec(type, handle, 1, state, &native, text, sizeof text, &length)))
        return reinterpret_cast<const char*>(text);
    return "ODBC call failed";
}

// Lets SQL_SUCCESS_WITH_INFO pass but throws on SQL_NO_DATA. The handle must be the one the call
// reports its errors on: for allocating a statement, that is the connection.
void check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle)
{
    if (!SQL_SUCCEEDED(rc))
        throw std::runtime_error(odbcDiagnostic(type, handle));
}

} // namespace

OdbcFloor::OdbcFloor(const QString& connectionString, const QString& statement)
    : m_sql(statement.toStdString())
{
    SQLHENV env = SQL_NULL_HENV;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    m_env = env;
    // The ODBC version has to be set before a connection handle can be allocated from the
    // environment.
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    m_dbc = dbc;
    const std::string text = connectionString.toStdString();
    check(SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(const_cast<char*>(text.c_str())), SQL_NTS,
                           nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT),
          SQL_HANDLE_DBC, dbc);
}

OdbcFloor::~OdbcFloor()
{
    SQLDisconnect(static_cast<SQLHDBC>(m_dbc));
    SQLFreeHandle(SQL_HANDLE_DBC, static_cast<SQLHDBC>(m_dbc));
    SQLFreeHandle(SQL_HANDLE_ENV, static_cast<SQLHENV>(m_env));
}

std::size_t OdbcFloor::run()
{
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    check(SQLAllocHandle(SQL_HANDLE_STMT, static_cast<SQLHDBC>(m_dbc), &stmt), SQL_HANDLE_DBC,
          static_cast<SQLHDBC>(m_dbc));
    // Frees the statement on every way out, including the throws from check and from the length
    // test below.
    struct Guard
    {
        SQLHSTMT stmt;
        ~Guard() { SQLFreeHandle(SQL_HANDLE_STMT, stmt); }
    } guard{stmt};
    check(SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(m_sql.c_str())), SQL_NTS),
          SQL_HANDLE_STMT, stmt);
    SQLSMALLINT columns = 0;
    check(SQLNumResultCols(stmt, &columns), SQL_HANDLE_STMT, stmt);

    // The fastest way ODBC hands out texts: a block of rows at a time into bound columns.
    constexpr SQLULEN BlockRows = 1000;
    // Includes the closing zero, so a cell holds up to 1023 bytes of text. The whole block takes
    // columns * 1000 * 1024 bytes: about 10 MB for 10 columns.
    constexpr SQLLEN CellBytes = 1024;
    const auto columnCount = static_cast<std::size_t>(columns);
    std::vector<char> texts(columnCount * BlockRows * CellBytes);
    std::vector<SQLLEN> indicators(columnCount * BlockRows);
    SQLULEN fetched = 0;
    check(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(BlockRows), 0),
          SQL_HANDLE_STMT, stmt);
    // Each fetch writes here how many rows it delivered: 2,500 rows arrive as 1000, 1000 and 500.
    // Only that many rows of the buffers are valid afterwards.
    check(SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_HANDLE_STMT, stmt);
    for (std::size_t c = 0; c < columnCount; ++c)
        check(SQLBindCol(stmt, static_cast<SQLUSMALLINT>(c + 1), SQL_C_CHAR,
                         texts.data() + c * BlockRows * CellBytes, CellBytes,
                         indicators.data() + c * BlockRows),
              SQL_HANDLE_STMT, stmt);
    std::size_t rows = 0;
    SQLRETURN rc;
    while ((rc = SQLFetch(stmt)) != SQL_NO_DATA) {
        check(rc, SQL_HANDLE_STMT, stmt);
        // A cut text would make the floor cheaper than reading the rows.
        for (std::size_t c = 0; c < columnCount; ++c)
            for (SQLULEN r = 0; r < fetched; ++r) {
                // Cells lie column by column: row 5 of column 2 (both from 0) is at 2 * 1000 + 5 =
                // 2005. The indicator holds the full length even when the text was cut, and a cut
                // passes check as a success with info. SQL NULL is negative and passes.
                const SQLLEN length = indicators[c * BlockRows + r];
                if (length == SQL_NO_TOTAL || length >= CellBytes)
                    throw std::runtime_error("a value is longer than the floor's text buffer");
            }
        rows += fetched;
    }
    return rows;
}

LibpqFloor::LibpqFloor(const QString& conninfo, const QString& statement, Mode mode)
    : m_conn(PQconnectdb(conninfo.toUtf8().constData())), m_sql(statement.toStdString()), m_mode(mode)
{
    if (PQstatus(m_conn) != CONNECTION_OK) {
        // Copied first, because the message belongs to the connection that PQfinish frees. The
        // destructor does not run when the constructor throws, hence the PQfinish here.
        const std::string why = PQerrorMessage(m_conn);
        PQfinish(m_conn);
        throw std::runtime_error(why);
    }
}

LibpqFloor::~LibpqFloor()
{
    PQfinish(m_conn);
}

namespace {

struct ResultGuard
{
    PGresult* result;
    ~ResultGuard() { PQclear(result); }
};

// Reads every cell of the result as the program does (null flag, text, length); the bytes read.
std::size_t readCells(const PGresult* result)
{
    // Adds each text's length and its first byte, so the value itself is touched: "abc" adds 3 +
    // 97 = 100. An empty text adds only its closing zero.
    std::size_t bytes = 0;
    const int rows = PQntuples(result);
    const int fields = PQnfields(result);
    for (int r = 0; r < rows; ++r)
        for (int f = 0; f < fields; ++f)
            if (!PQgetisnull(result, r, f))
                bytes += static_cast<std::size_t>(PQgetlength(result, r, f)) +
                         static_cast<unsigned char>(*PQgetvalue(result, r, f));
    return bytes;
}

} // namespace

std::size_t LibpqFloor::run()
{
    std::size_t rows = 0;
    std::size_t bytes = 0;
    if (m_mode == Whole) {
        const ResultGuard guard{PQexec(m_conn, m_sql.c_str())};
        if (PQresultStatus(guard.result) != PGRES_TUPLES_OK)
            throw std::runtime_error(PQerrorMessage(m_conn));
        bytes = readCells(guard.result);
        rows = static_cast<std::size_t>(PQntuples(guard.result));
    } else {
        // Single-row mode can be chosen only after the query is sent and before its first result
        // is fetched.
        if (!PQsendQuery(m_conn, m_sql.c_str()) || !PQsetSingleRowMode(m_conn))
            throw std::runtime_error(PQerrorMessage(m_conn));
        // Remembered instead of thrown at once: libpq accepts the next command only after
        // PQgetResult has returned null, so the loop drains the connection first. The first
        // failure is kept; the closing PGRES_TUPLES_OK result carries no row.
        std::string failure;
        while (PGresult* result = PQgetResult(m_conn)) {
            const ResultGuard guard{result};
            const ExecStatusType status = PQresultStatus(result);
            if (status == PGRES_SINGLE_TUPLE) {
                bytes += readCells(result);
                ++rows;
            } else if (status != PGRES_TUPLES_OK && failure.empty()) {
                failure = PQresultErrorMessage(result);
            }
        }
        if (!failure.empty())
            throw std::runtime_error(failure);
    }
    // Keeps the reads from being optimised away.
    if (bytes == static_cast<std::size_t>(-1))
        throw std::runtime_error("impossible");
    return rows;
}

} // namespace quelvane::bench
