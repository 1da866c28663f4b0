/*
 * Binds each planned column to an array of values and one of lengths or NULL marks, so that one
 * fetch fills a block of rows, and turns single elements of those arrays into text. bind() has to
 * succeed before a block is fetched; on each cell truncated() then decides between append() and a
 * second read after position(). The driver writes straight into the reader's members, so release()
 * detaches them after a failed bind and on destruction, and the statement must live until then. A
 * probe on a statement of its own tells whether such second reads can be relied on for a
 * connection.
 */
#include "data/OdbcBlockReader.h"

#include "data/OdbcDiagnostics.h"

#include <sqlext.h>
#include <sqlucode.h>

namespace quelvane::odbc {

namespace {

// Frees the probe's statement on every way out of it; a null handle is left alone.
struct StatementGuard
{
    SQLHSTMT statement = SQL_NULL_HSTMT;
    ~StatementGuard()
    {
        if (statement != SQL_NULL_HSTMT) {
            SQLFreeStmt(statement, SQL_CLOSE);
            SQLFreeHandle(SQL_HANDLE_STMT, statement);
        }
    }
};

} // namespace

bool BlockReader::bind()
{
    std::size_t rowBytes = sizeof(SQLUSMALLINT);
    m_buffers.resize(m_columns.size());
    for (std::size_t i = 0; i < m_columns.size(); ++i) {
        m_buffers[i].elementBytes = elementBytesOf(m_columns[i]);
        rowBytes += static_cast<std::size_t>(m_buffers[i].elementBytes) + sizeof(SQLLEN);
    }
    // Each row costs its status, its elements and an SQLLEN per column. With an 8-byte SQLLEN, ten
    // text columns of 512 bytes take 2 + 10 * 520 = 5202 bytes a row, so 2097152 / 5202 gives 403
    // rows; a single one would allow 4017 and is capped at 1000.
    SQLULEN rows = std::clamp<SQLULEN>(BudgetBytes / rowBytes, 1, MaxRows);
    const SQLRETURN rc = SQLSetStmtAttr(m_statement, SQL_ATTR_ROW_ARRAY_SIZE,
                                        reinterpret_cast<SQLPOINTER>(rows), SQL_IS_UINTEGER);
    // A driver may take a smaller size than asked for (01S02).
    if (!SQL_SUCCEEDED(rc) ||
        !SQL_SUCCEEDED(
            SQLGetStmtAttr(m_statement, SQL_ATTR_ROW_ARRAY_SIZE, &rows, SQL_IS_UINTEGER, nullptr)) ||
        rows < 1 || rows > MaxRows)
        return release();
    // Sized by what the driver granted, and not to be resized while bound: the driver keeps the
    // pointer to its data.
    m_status.resize(rows);
    // Set before the first column is bound, so that a failure halfway through still unbinds the
    // earlier ones.
    m_bound = true;
    if (!SQL_SUCCEEDED(SQLSetStmtAttr(m_statement, SQL_ATTR_ROW_BIND_TYPE,
                                      reinterpret_cast<SQLPOINTER>(SQL_BIND_BY_COLUMN), SQL_IS_UINTEGER)) ||
        !SQL_SUCCEEDED(SQLSetStmtAttr(m_statement, SQL_ATTR_ROWS_FETCHED_PTR, &m_fetched, 0)) ||
        !SQL_SUCCEEDED(SQLSetStmtAttr(m_statement, SQL_ATTR_ROW_STATUS_PTR, m_status.data(), 0)))
        return release();
    for (std::size_t i = 0; i < m_columns.size(); ++i) {
        Buffer& buffer = m_buffers[i];
        // Left uninitialised: a small result touches only the first rows' pages.
        buffer.data.reset(new char[rows * static_cast<std::size_t>(buffer.elementBytes)]);
        buffer.indicators.reset(new SQLLEN[rows]);
        if (!SQL_SUCCEEDED(SQLBindCol(m_statement, m_columns[i].number, cTypeOf(m_columns[i].kind),
                                      buffer.data.get(), buffer.elementBytes, buffer.indicators.get())))
            return release();
    }
    return true;
}

bool BlockReader::truncated(std::size_t column, SQLULEN row) const
{
    const ValueKind kind = m_columns[column].kind;
    const Buffer& buffer = m_buffers[column];
    const SQLLEN indicator = buffer.indicators[row];
    if (indicator == SQL_NULL_DATA || fixedSizeOf(kind) > 0 || kind == ValueKind::Binary)
        return false;
    // A negative indicator here means a length the driver could not tell, which counts as cut
    // short. Otherwise the value must leave room for its terminator: with one of 2 bytes, a
    // 22-byte element holds 20 bytes whole, but not 22.
    return indicator < 0 || indicator > buffer.elementBytes - terminatorOf(kind);
}

bool BlockReader::append(std::size_t column, SQLULEN row, const RegionalFormats& formats, QString& out) const
{
    const Buffer& buffer = m_buffers[column];
    const SQLLEN indicator = buffer.indicators[row];
    if (indicator == SQL_NULL_DATA)
        return true;
    const ValueKind kind = m_columns[column].kind;
    const SQLLEN fixed = fixedSizeOf(kind);
    // Elements lie elementBytes apart, whatever their values' lengths. The indicator serves as the
    // length unless the kind has a fixed size, so a truncated value must not come here: its
    // indicator may be negative or reach into the next row's element.
    return appendValueText(kind, buffer.data.get() + row * static_cast<SQLULEN>(buffer.elementBytes),
                           fixed > 0 ? fixed : indicator, formats, out);
}

bool BlockReader::position(SQLULEN row)
{
    // Rows count from 0 here and from 1 in SQLSetPos, where 0 would mean the whole block.
    return SQL_SUCCEEDED(SQLSetPos(m_statement, row + 1, SQL_POSITION, SQL_LOCK_NO_CHANGE));
}

SQLLEN BlockReader::elementBytesOf(const ColumnPlan& column)
{
    const SQLLEN fixed = fixedSizeOf(column.kind);
    if (fixed > 0)
        return fixed;
    const SQLULEN declared = column.declaredSize;
    switch (column.kind) {
    case ValueKind::Text:
    case ValueKind::DecimalText:
    case ValueKind::Money:
        // Characters plus a terminator, in bytes: a declared size of 50 gives 102, while an
        // unknown size (0) or one above 255 gives 512.
        return static_cast<SQLLEN>(((declared > 0 ? std::min(declared, TextChars) : TextChars) + 1) *
                                   sizeof(SQLWCHAR));
    case ValueKind::Binary:
        return 1; // only whether the value is NULL is read
    case ValueKind::Date:
    case ValueKind::Time:
    case ValueKind::Timestamp:
        return TemporalBytes;
    case ValueKind::Decimal:
        // Sign, leading zero, point and terminator beside the digits.
        return static_cast<SQLLEN>(std::min<SQLULEN>(declared > 0 ? declared + 4 : ValueBytes, ValueBytes));
    default:
        return static_cast<SQLLEN>(declared > 0 ? std::min(declared, ValueBytes) : ValueBytes);
    }
}

bool BlockReader::release()
{
    if (m_bound)
        SQLFreeStmt(m_statement, SQL_UNBIND);
    m_bound = false;
    // Back to one row per fetch, so that the statement can still be read row by row after a failed
    // bind; the pointers into this object go too.
    SQLSetStmtAttr(m_statement, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(1), SQL_IS_UINTEGER);
    SQLSetStmtAttr(m_statement, SQL_ATTR_ROW_STATUS_PTR, nullptr, 0);
    SQLSetStmtAttr(m_statement, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
    return false;
}

// Fetches a block of type names through a bound column, then reads one of them again by position
// and compares the two. Any step that fails counts as no, as does a block without two different
// names, since it could not tell a right read from a wrong one.
bool positionedReadsHold(SQLHDBC connection)
{
    StatementGuard guard;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, connection, &guard.statement))) {
        guard.statement = SQL_NULL_HSTMT;
        return false;
    }
    const SQLHSTMT stmt = guard.statement;
    constexpr SQLULEN ProbeRows = 8;
    constexpr SQLLEN NameChars = 129;
    SQLWCHAR names[ProbeRows][NameChars];
    SQLLEN indicators[ProbeRows] = {};
    SQLUSMALLINT status[ProbeRows] = {};
    SQLULEN fetched = 0;
    SQLULEN rows = 0;
    if (!SQL_SUCCEEDED(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(ProbeRows),
                                      SQL_IS_UINTEGER)) ||
        !SQL_SUCCEEDED(SQLGetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, &rows, SQL_IS_UINTEGER, nullptr)) ||
        rows != ProbeRows || !SQL_SUCCEEDED(SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0)) ||
        !SQL_SUCCEEDED(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_STATUS_PTR, status, 0)) ||
        !SQL_SUCCEEDED(SQLBindCol(stmt, 1, SQL_C_WCHAR, names, sizeof names[0], indicators)) ||
        !SQL_SUCCEEDED(SQLGetTypeInfoW(stmt, SQL_ALL_TYPES)) || !SQL_SUCCEEDED(SQLFetch(stmt)))
        return false;
    auto nameAt = [&](SQLULEN row) {
        const SQLLEN bytes = indicators[row];
        // A null string marks a row that cannot serve: a NULL name, one cut short by the buffer,
        // or a row not fetched properly.
        if (bytes < 0 || bytes >= static_cast<SQLLEN>(sizeof names[0]) ||
            (status[row] != SQL_ROW_SUCCESS && status[row] != SQL_ROW_SUCCESS_WITH_INFO))
            return QString();
        return fromWide(names[row], bytes / static_cast<SQLLEN>(sizeof(SQLWCHAR)));
    };
    // The last row of the block whose name differs from the first row's.
    const QString first = nameAt(0);
    SQLULEN probe = std::min(fetched, ProbeRows);
    QString expected;
    // Goes from the last fetched row down to the second: five rows try indexes 4 to 1. When none
    // differs, probe ends at 0; with nothing fetched it wraps round, and the check below then
    // rejects by the null `expected`.
    while (probe-- > 1) {
        expected = nameAt(probe);
        if (!expected.isNull() && expected != first)
            break;
    }
    if (first.isNull() || probe == 0 || expected.isNull() || expected == first)
        return false;
    SQLWCHAR read[NameChars] = {};
    SQLLEN readBytes = 0;
    if (!SQL_SUCCEEDED(
            SQLSetPos(stmt, static_cast<SQLSETPOSIROW>(probe + 1), SQL_POSITION, SQL_LOCK_NO_CHANGE)) ||
        !SQL_SUCCEEDED(SQLGetData(stmt, 1, SQL_C_WCHAR, read, sizeof read, &readBytes)) || readBytes < 0 ||
        readBytes >= static_cast<SQLLEN>(sizeof read))
        return false;
    return fromWide(read, readBytes / static_cast<SQLLEN>(sizeof(SQLWCHAR))) == expected;
}

} // namespace quelvane::odbc
