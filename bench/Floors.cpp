#include "Floors.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlite3.h>
#include <stdexcept>
#include <vector>

namespace quelvane::bench {

SqliteFloor::SqliteFloor(const QString& databaseFile, const QString& statement)
    : m_sql(statement.toStdString())
{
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
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(m_db, m_sql.c_str(), static_cast<int>(m_sql.size()), &stmt, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(m_db));
    const int columns = sqlite3_column_count(stmt);
    std::size_t rows = 0;
    std::size_t bytes = 0;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        for (int i = 0; i < columns; ++i) {
            const unsigned char* text = sqlite3_column_text(stmt, i);
            bytes += text != nullptr ? static_cast<std::size_t>(sqlite3_column_bytes(stmt, i)) : 0;
        }
        ++rows;
    }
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
    constexpr SQLLEN CellBytes = 1024;
    const auto columnCount = static_cast<std::size_t>(columns);
    std::vector<char> texts(columnCount * BlockRows * CellBytes);
    std::vector<SQLLEN> indicators(columnCount * BlockRows);
    SQLULEN fetched = 0;
    check(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(BlockRows), 0),
          SQL_HANDLE_STMT, stmt);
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
                const SQLLEN length = indicators[c * BlockRows + r];
                if (length == SQL_NO_TOTAL || length >= CellBytes)
                    throw std::runtime_error("a value is longer than the floor's text buffer");
            }
        rows += fetched;
    }
    return rows;
}

} // namespace quelvane::bench
