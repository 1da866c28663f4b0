#pragma once

#include <cstddef>
#include <QString>
#include <string>

struct sqlite3;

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

} // namespace quelvane::bench
