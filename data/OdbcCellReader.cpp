/*
 * Turns one cell of the current row into text by SQLGetData, on a route chosen by the column's
 * kind: wide text goes to the output chunk by chunk, decimals and temporal values are gathered as
 * bytes before they are formatted, and fixed-size values take one call. SQLGetData goes on where
 * its last call for the column stopped, so a long cell is read to its end within one read(). The
 * chunk buffers and the NULL flag are shared by all cells, so wasNull() speaks only for the latest
 * read.
 */
#include "data/OdbcCellReader.h"

#include <iterator>
#include <sqlext.h>

namespace quelvane::odbc {

namespace {

// A chunk was cut short (01004): the driver has more of this value.
bool truncated(SQLRETURN rc, SQLLEN indicator, SQLLEN bufferBytes)
{
    // Other warnings also give SQL_SUCCESS_WITH_INFO, so the indicator must show as well that more
    // was left than the buffer takes.
    return rc == SQL_SUCCESS_WITH_INFO && (indicator == SQL_NO_TOTAL || indicator >= bufferBytes);
}

} // namespace

bool CellReader::read(const ColumnPlan& column, QString& out)
{
    m_null = false;
    switch (column.kind) {
    case ValueKind::Text:
        return readWide(column.number, out);
    case ValueKind::DecimalText:
    case ValueKind::Money:
        // readWide() appends, so the last value has to go first; its digits are gathered here
        // because they still need formatting.
        m_text.resize(0);
        if (!readWide(column.number, m_text))
            return false;
        return m_null ||
               appendValueText(column.kind, reinterpret_cast<const char*>(m_text.utf16()),
                               m_text.size() * static_cast<SQLLEN>(sizeof(SQLWCHAR)), m_formats, out);
    case ValueKind::Binary:
        return readNullOnly(column.number);
    case ValueKind::Decimal:
    case ValueKind::Date:
    case ValueKind::Time:
    case ValueKind::Timestamp: {
        bool isNull = false;
        if (!readBytes(column.number, cTypeOf(column.kind), m_value, isNull))
            return false;
        m_null = isNull;
        return isNull || appendValueText(column.kind, m_value.constData(), m_value.size(), m_formats, out);
    }
    case ValueKind::Unknown:
        return false;
    default:
        break;
    }
    // Room for every fixed-size C value.
    alignas(SQLBIGINT) char value[sizeof(SQL_TIMESTAMP_STRUCT)] = {};
    const SQLLEN size = fixedSizeOf(column.kind);
    SQLLEN indicator = 0;
    if (!SQL_SUCCEEDED(SQLGetData(m_statement, column.number, cTypeOf(column.kind), value, size, &indicator)))
        return false;
    // The indicator serves only to detect NULL; the length passed on is the kind's own size.
    m_null = indicator == SQL_NULL_DATA;
    return m_null || appendValueText(column.kind, value, size, m_formats, out);
}

bool CellReader::readNullOnly(SQLUSMALLINT column)
{
    // One byte is enough: a longer value only brings a truncation warning, which still counts as
    // success. A value that is not NULL then makes the read return false.
    unsigned char first = 0;
    SQLLEN indicator = 0;
    if (!SQL_SUCCEEDED(SQLGetData(m_statement, column, SQL_C_BINARY, &first, sizeof first, &indicator)))
        return false;
    m_null = indicator == SQL_NULL_DATA;
    return m_null;
}

bool CellReader::readWide(SQLUSMALLINT column, QString& out)
{
    const SQLLEN bufferBytes = static_cast<SQLLEN>(sizeof m_wide);
    const qsizetype chunkChars = static_cast<qsizetype>(std::size(m_wide)) - 1;
    const qsizetype start = out.size();
    for (bool first = true;; first = false) {
        SQLLEN indicator = 0;
        const SQLRETURN rc = SQLGetData(m_statement, column, SQL_C_WCHAR, m_wide, bufferBytes, &indicator);
        // No data after a chunk is the end of the value; on the first call it falls through to
        // failure, as nothing was read.
        if (rc == SQL_NO_DATA && !first)
            return true;
        if (!SQL_SUCCEEDED(rc))
            return false;
        if (indicator == SQL_NULL_DATA) {
            out.truncate(start);
            m_null = true;
            return true;
        }
        // The indicator gives what was left before the call. With 4096 bytes, a text of 5000
        // characters reports 10000, 5906 and 1812 bytes, and adds 2047, 2047 and 906 characters;
        // the terminator in each full chunk is left out.
        if (truncated(rc, indicator, bufferBytes)) {
            out.append(reinterpret_cast<const QChar*>(m_wide), chunkChars);
            continue;
        }
        out.append(reinterpret_cast<const QChar*>(m_wide), indicator / static_cast<SQLLEN>(sizeof(SQLWCHAR)));
        return true;
    }
}

bool CellReader::readBytes(SQLUSMALLINT column, SQLSMALLINT cType, QByteArray& bytes, bool& isNull)
{
    // Character data ends with a terminating NUL inside each chunk; binary data does not.
    const SQLLEN terminator = cType == SQL_C_CHAR ? 1 : 0;
    const SQLLEN bufferBytes = static_cast<SQLLEN>(sizeof m_bytes);
    isNull = false;
    bytes.resize(0); // keeps the room of the last value
    for (bool first = true;; first = false) {
        SQLLEN indicator = 0;
        const SQLRETURN rc = SQLGetData(m_statement, column, cType, m_bytes, bufferBytes, &indicator);
        if (rc == SQL_NO_DATA && !first)
            return true;
        if (!SQL_SUCCEEDED(rc))
            return false;
        if (indicator == SQL_NULL_DATA) {
            isNull = true;
            return true;
        }
        // A value of exactly 4095 characters that comes with some warning also passes this test;
        // its bytes are complete, and the next call ends the loop with SQL_NO_DATA.
        if (truncated(rc, indicator, bufferBytes - terminator)) {
            bytes.append(m_bytes, bufferBytes - terminator);
            continue;
        }
        bytes.append(m_bytes, indicator);
        return true;
    }
}

} // namespace quelvane::odbc
