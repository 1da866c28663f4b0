#pragma once

#include <cstddef>
#include <QString>
#include <string>

struct sqlite3;
struct pg_conn;

namespace quelvane::bench {

// What the database itself costs for a statement: a bare loop that runs it and reads every cell
// as text, with nothing kept. Both return the number of rows read and throw std::runtime_error.

// SQLite: prepare, step, sqlite3_column_text on every cell, finalize. The connection stays open.
class SqliteFloor
{
public:
    SqliteFloor(const QString& databaseFile, const QString& statement);
    ~SqliteFloor();
    SqliteFloor(const SqliteFloor&) = delete;
    SqliteFloor& operator=(const SqliteFloor&) = delete;
    std::size_t run();

private:
    ::sqlite3* m_db = nullptr;
    std::string m_sql;
};

// ODBC: execute directly, fetch blocks of rows into columns bound as SQL_C_CHAR. The connection
// stays open.
class OdbcFloor
{
public:
    OdbcFloor(const QString& connectionString, const QString& statement);
    ~OdbcFloor();
    OdbcFloor(const OdbcFloor&) = delete;
    OdbcFloor& operator=(const OdbcFloor&) = delete;
    std::size_t run();

private:
    void* m_env = nullptr;
    void* m_dbc = nullptr;
    std::string m_sql;
};

// libpq: one statement sent, every cell of every row read as the server's text. Whole: PQexec,
// the result held by libpq at once; row by row: single-row mode, a result per row, as the
// program's own road reads. The connection stays open.
class LibpqFloor
{
public:
    enum Mode
    {
        Whole,
        RowByRow
    };
    LibpqFloor(const QString& conninfo, const QString& statement, Mode mode);
    ~LibpqFloor();
    LibpqFloor(const LibpqFloor&) = delete;
    LibpqFloor& operator=(const LibpqFloor&) = delete;
    std::size_t run();

private:
    ::pg_conn* m_conn = nullptr;
    std::string m_sql;
    Mode m_mode;
};

} // namespace quelvane::bench
