/*
 * Runs a statement through ODBC and turns the result into display text, cell by cell. execute()
 * finds the first result with columns, plans how to read each column, and then fetches either
 * blocks of rows into bound buffers (BlockReader) or single rows by SQLGetData (CellReader); the
 * block path falls back on CellReader for values that did not fit and rows that failed. Except for
 * text read in chunks, which is appended as it comes, both paths format their bytes in
 * appendValueText. Driver messages are gathered while the handle still exists and pass through
 * scrubSecrets before they are thrown.
 */
#include "platform/OdbcEngine.h"

#include "platform/DataLink.h"
#include "platform/Error.h"
#include "platform/TextCodec.h"
#include "platform/ValueText.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <QByteArray>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>
#include <vector>

namespace quelvane {

namespace {

static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "ODBC wide characters must be UTF-16 code units");

// The pointer belongs to `text` and lasts only until that string is changed or destroyed. utf16()
// ends the text with a NUL, which the calls with SQL_NTS rely on.
const SQLWCHAR* wide(const QString& text)
{
    return reinterpret_cast<const SQLWCHAR*>(text.utf16());
}

// `length` counts UTF-16 units, not bytes. The characters are copied, so the buffer may be reused
// afterwards.
QString fromWide(const SQLWCHAR* text, qsizetype length)
{
    return QString(reinterpret_cast<const QChar*>(text), length);
}

struct Diagnostics
{
    QStringList states;
    QString text;
};

// Collects the handle's diagnostic records as one line of text and one SQLSTATE each. It must run
// before the handle is freed or used for another operation, since that discards the records.
Diagnostics diagnosticsOf(SQLSMALLINT handleType, SQLHANDLE handle)
{
    Diagnostics result;
    QStringList lines;
    std::vector<SQLWCHAR> message(1024);
    // Records count from 1 and end with SQL_NO_DATA; the limit of 99 ends the loop even if a
    // driver never says so.
    for (SQLSMALLINT record = 1; record < 100; ++record) {
        SQLWCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        SQLRETURN rc = SQLGetDiagRecW(handleType, handle, record, state, &native, message.data(),
                                      static_cast<SQLSMALLINT>(message.size()), &length);
        // `length` leaves out the NUL: a message of 1024 characters does not fit the buffer of
        // 1024 and is read again into 1025. The larger buffer stays for the records that follow.
        if (rc == SQL_SUCCESS_WITH_INFO && length >= static_cast<SQLSMALLINT>(message.size())) {
            message.resize(static_cast<std::size_t>(length) + 1);
            rc = SQLGetDiagRecW(handleType, handle, record, state, &native, message.data(),
                                static_cast<SQLSMALLINT>(message.size()), &length);
        }
        if (!SQL_SUCCEEDED(rc))
            break;
        const QString sqlState = fromWide(state, 5);
        const qsizetype shown = std::min<qsizetype>(length, static_cast<qsizetype>(message.size()) - 1);
        result.states.append(sqlState);
        lines.append(
            QStringLiteral("%1 (SQLSTATE %2)").arg(fromWide(message.data(), shown).trimmed(), sqlState));
    }
    result.text = lines.join(QLatin1Char('\n'));
    return result;
}

// Decides how a column is read and shown. Columns of kind Unknown are not read at all: execute()
// leaves them out.
enum class ValueKind
{
    Unknown,
    Text,
    Integer,
    Unsigned,
    Bit,
    Double,
    Decimal,
    Date,
    Time,
    Timestamp,
    Binary
};

// The older and the ODBC 3 codes for dates and times share a kind, as a driver may report either.
// Unsigned is not given here, since the SQL type does not tell it; execute() asks for it
// separately.
ValueKind kindOfSqlType(SQLSMALLINT type)
{
    switch (type) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR:
    case SQL_GUID:
        return ValueKind::Text;
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_BIGINT:
        return ValueKind::Integer;
    case SQL_BIT:
        return ValueKind::Bit;
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
        return ValueKind::Double;
    case SQL_DECIMAL:
    case SQL_NUMERIC:
        return ValueKind::Decimal;
    case SQL_TYPE_DATE:
    case SQL_DATE:
        return ValueKind::Date;
    case SQL_TYPE_TIME:
    case SQL_TIME:
        return ValueKind::Time;
    case SQL_TYPE_TIMESTAMP:
    case SQL_TIMESTAMP:
        return ValueKind::Timestamp;
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
        return ValueKind::Binary;
    default:
        return ValueKind::Unknown;
    }
}

bool isBooleanTypeName(const QString& name)
{
    return name.compare(QLatin1String("bool"), Qt::CaseInsensitive) == 0 ||
           name.compare(QLatin1String("boolean"), Qt::CaseInsensitive) == 0;
}

// The driver's text of a decimal that is not a number: PostgreSQL's NaN and infinities are
// shown as floating-point ones are.
QString specialDecimalText(const QString& decimal)
{
    const QString text = decimal.trimmed();
    if (text.compare(QLatin1String("NaN"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("NAN");
    if (text.compare(QLatin1String("Infinity"), Qt::CaseInsensitive) == 0 ||
        text.compare(QLatin1String("+Infinity"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("INF");
    if (text.compare(QLatin1String("-Infinity"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("-INF");
    // A null string, not an empty one, tells the caller that the text was none of these.
    return {};
}

// `number` is the column's ODBC number, from 1. It is kept because skipped columns make it differ
// from the index in the vector: with column 2 of 3 unknown, index 1 holds number 3.
struct ColumnPlan
{
    SQLUSMALLINT number = 0;
    ValueKind kind = ValueKind::Unknown;
    QString typeName;
    SQLULEN declaredSize = 0; // characters, digits or bytes; 0 when the driver does not know
};

// The C type each kind of value is read as, by SQLGetData and by bound columns alike.
SQLSMALLINT cTypeOf(ValueKind kind)
{
    switch (kind) {
    case ValueKind::Text:
        return SQL_C_WCHAR;
    case ValueKind::Integer:
        return SQL_C_SBIGINT;
    case ValueKind::Unsigned:
        return SQL_C_UBIGINT;
    case ValueKind::Bit:
        return SQL_C_BIT;
    case ValueKind::Double:
        return SQL_C_DOUBLE;
    case ValueKind::Decimal:
        return SQL_C_CHAR;
    case ValueKind::Date:
        return SQL_C_TYPE_DATE;
    case ValueKind::Time:
        return SQL_C_TYPE_TIME;
    case ValueKind::Timestamp:
        return SQL_C_TYPE_TIMESTAMP;
    case ValueKind::Binary:
    case ValueKind::Unknown:
        break;
    }
    return SQL_C_BINARY;
}

// Bytes of a fixed-size C value; 0 for the kinds of any length.
constexpr SQLLEN fixedSizeOf(ValueKind kind)
{
    switch (kind) {
    case ValueKind::Integer:
        return sizeof(SQLBIGINT);
    case ValueKind::Unsigned:
        return sizeof(SQLUBIGINT);
    case ValueKind::Bit:
        return sizeof(unsigned char);
    case ValueKind::Double:
        return sizeof(double);
    case ValueKind::Date:
        return sizeof(SQL_DATE_STRUCT);
    case ValueKind::Time:
        return sizeof(SQL_TIME_STRUCT);
    case ValueKind::Timestamp:
        return sizeof(SQL_TIMESTAMP_STRUCT);
    case ValueKind::Text:
    case ValueKind::Decimal:
    case ValueKind::Binary:
    case ValueKind::Unknown:
        break;
    }
    return 0;
}

// Bytes of the terminating NUL the driver writes after character data.
SQLLEN terminatorOf(ValueKind kind)
{
    return kind == ValueKind::Text ? sizeof(SQLWCHAR) : kind == ValueKind::Decimal ? 1 : 0;
}

// Copies the bytes out instead of casting the pointer, so `data` needs no particular alignment and
// no aliasing rule is broken.
template <typename T> T valueAt(const char* data)
{
    T value;
    std::memcpy(&value, data, sizeof value);
    return value;
}

// The text of a value from its C buffer, whichever way it was read: `bytes` bytes of the kind's C
// type, characters without their terminator. False when the value cannot be shown.
bool appendValueText(ValueKind kind, const char* data, SQLLEN bytes, const RegionalFormats& formats,
                     QString& out)
{
    switch (kind) {
    case ValueKind::Text:
        out.append(reinterpret_cast<const QChar*>(data), bytes / static_cast<SQLLEN>(sizeof(SQLWCHAR)));
        return true;
    case ValueKind::Integer:
        valuetext::appendInteger(out, valueAt<SQLBIGINT>(data));
        return true;
    case ValueKind::Unsigned:
        valuetext::appendUnsigned(out, valueAt<SQLUBIGINT>(data));
        return true;
    case ValueKind::Bit:
        valuetext::appendBool(out, valueAt<unsigned char>(data) != 0);
        return true;
    case ValueKind::Double:
        valuetext::appendDouble(out, valueAt<double>(data), formats);
        return true;
    case ValueKind::Decimal: {
        const QLatin1String digits(data, bytes);
        const bool ascii = std::all_of(digits.begin(), digits.end(),
                                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        // Latin-1 trimming differs from QString's only beyond ASCII.
        if (ascii ? valuetext::appendDecimalText(out, digits, formats)
                  : valuetext::appendDecimalText(out, QString(digits), formats))
            return true;
        // Reached when the text could not be written as a number: the special words are shown, and
        // other text fails the cell.
        const QString special = specialDecimalText(QString(digits));
        out.append(special);
        return !special.isNull();
    }
    case ValueKind::Date: {
        const auto value = valueAt<SQL_DATE_STRUCT>(data);
        // A date that does not exist, such as one with month 0, is invalid for QDate and fails its
        // cell.
        const QDate date(value.year, value.month, value.day);
        if (!date.isValid())
            return false;
        out.append(valuetext::fromDate(date, formats));
        return true;
    }
    case ValueKind::Time: {
        const auto value = valueAt<SQL_TIME_STRUCT>(data);
        const QTime time(value.hour, value.minute, value.second);
        if (!time.isValid())
            return false;
        out.append(valuetext::fromTime(time, formats));
        return true;
    }
    case ValueKind::Timestamp: {
        const auto value = valueAt<SQL_TIMESTAMP_STRUCT>(data);
        const QDate date(value.year, value.month, value.day);
        // The fraction counts nanoseconds, while QTime holds milliseconds: 123456789 becomes 123
        // and the rest is dropped.
        const QTime time(value.hour, value.minute, value.second, static_cast<int>(value.fraction / 1000000));
        if (!date.isValid() || !time.isValid())
            return false;
        // A date that its format cannot write is shown empty, not failed.
        valuetext::appendDateTime(out, QDateTime(date, time, Qt::UTC), formats);
        return true;
    }
    case ValueKind::Binary:
        // fromRawData does not copy, so the array depends on `data`; it is a temporary that is
        // gone when this statement ends.
        out.append(decodeAnsiText(QByteArray::fromRawData(data, static_cast<qsizetype>(bytes))));
        return true;
    case ValueKind::Unknown:
        break;
    }
    return false;
}

// Frees the statement on every way out of execute(), exceptions included. execute() declares it
// before the readers, so it is destroyed after them and BlockReader can still unbind from a live
// handle.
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

// Reads the current row's cells by SQLGetData, long values in chunks.
class CellReader
{
public:
    CellReader(SQLHSTMT statement, const RegionalFormats& formats)
        : m_statement(statement), m_formats(formats)
    {
    }

    // Appends the cell's text to `out`; false when the driver could not convert the value, with
    // possibly part of it appended.
    bool read(const ColumnPlan& column, QString& out)
    {
        // wasNull() speaks of the latest read only, so a failed read must not leave the answer of
        // the cell before.
        m_null = false;
        switch (column.kind) {
        case ValueKind::Text:
            return readWide(column.number, out);
        case ValueKind::Decimal:
        case ValueKind::Binary: {
            bool isNull = false;
            if (!readBytes(column.number, cTypeOf(column.kind), m_value, isNull))
                return false;
            m_null = isNull;
            return isNull ||
                   appendValueText(column.kind, m_value.constData(), m_value.size(), m_formats, out);
        }
        case ValueKind::Unknown:
            return false;
        default:
            break;
        }
        // Room for every fixed-size C value.
        alignas(SQLBIGINT) char value[sizeof(SQL_TIMESTAMP_STRUCT)] = {};
        // The kinds of any length have returned above, so the size is never 0 here.
        const SQLLEN size = fixedSizeOf(column.kind);
        SQLLEN indicator = 0;
        if (!SQL_SUCCEEDED(
                SQLGetData(m_statement, column.number, cTypeOf(column.kind), value, size, &indicator)))
            return false;
        m_null = indicator == SQL_NULL_DATA;
        return m_null || appendValueText(column.kind, value, size, m_formats, out);
    }

    // Whether the value last read was NULL.
    bool wasNull() const { return m_null; }

private:
    // A chunk was cut short (01004): the driver has more of this value.
    static bool truncated(SQLRETURN rc, SQLLEN indicator, SQLLEN bufferBytes)
    {
        // The warning alone is not enough, as a driver may warn of other things; the indicator
        // must also show more data than the buffer takes.
        return rc == SQL_SUCCESS_WITH_INFO && (indicator == SQL_NO_TOTAL || indicator >= bufferBytes);
    }

    // Chunks go straight to `out`: a text's own characters are its text.
    bool readWide(SQLUSMALLINT column, QString& out)
    {
        const SQLLEN bufferBytes = static_cast<SQLLEN>(sizeof m_wide);
        const qsizetype chunkChars = static_cast<qsizetype>(std::size(m_wide)) - 1;
        const qsizetype start = out.size();
        for (bool first = true;; first = false) {
            SQLLEN indicator = 0;
            const SQLRETURN rc =
                SQLGetData(m_statement, column, SQL_C_WCHAR, m_wide, bufferBytes, &indicator);
            // After at least one chunk, SQL_NO_DATA means that the value is complete; on the first
            // call it is a failure.
            if (rc == SQL_NO_DATA && !first)
                return true;
            if (!SQL_SUCCEEDED(rc))
                return false;
            if (indicator == SQL_NULL_DATA) {
                out.truncate(start);
                m_null = true;
                return true;
            }
            // The indicator gives the bytes that were left before this call. A text of 5000
            // characters shows 10000, 5906 and 1812: two chunks of 2047 characters, as the NUL
            // takes one of the 2048 units, and a last one of 906.
            if (truncated(rc, indicator, bufferBytes)) {
                out.append(reinterpret_cast<const QChar*>(m_wide), chunkChars);
                continue;
            }
            out.append(reinterpret_cast<const QChar*>(m_wide),
                       indicator / static_cast<SQLLEN>(sizeof(SQLWCHAR)));
            return true;
        }
    }

    bool readBytes(SQLUSMALLINT column, SQLSMALLINT cType, QByteArray& bytes, bool& isNull)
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
            // For character data a full chunk is 4095 bytes, as the NUL takes the last of the
            // 4096; appending that NUL would put it in the middle of the value.
            if (truncated(rc, indicator, bufferBytes - terminator)) {
                bytes.append(m_bytes, bufferBytes - terminator);
                continue;
            }
            bytes.append(m_bytes, indicator);
            return true;
        }
    }

    SQLHSTMT m_statement;
    const RegionalFormats& m_formats;
    SQLWCHAR m_wide[2048];
    char m_bytes[4096];
    QByteArray m_value;
    bool m_null = false;
};

// Bound columns, a block of rows per fetch, in column-wise arrays. A value longer than its buffer
// is read again whole by SQLGetData on its row, after SQLSetPos; a row the driver could not
// convert is read so too, so that its cells fail one by one as they do when read by SQLGetData.
class BlockReader
{
public:
    // A value's room in the block: longer texts, decimals and binary values are read again whole.
    static constexpr SQLULEN kTextChars = 255;
    static constexpr SQLULEN kBytes = 256;
    // The buffers of a block stay within this: fewer rows when the columns are wide.
    static constexpr std::size_t kBudgetBytes = 2 << 20;
    static constexpr SQLULEN kMaxRows = 1000;

    // `columns` is kept by reference and its indexes number the buffers, so the vector must
    // outlive the reader and stay unchanged.
    BlockReader(SQLHSTMT statement, const std::vector<ColumnPlan>& columns)
        : m_statement(statement), m_columns(columns)
    {
    }
    // The driver holds pointers into the buffers, m_status and m_fetched; they are withdrawn
    // before these members are destroyed. A copy would leave the driver pointing at the first
    // object, hence the deleted copy operations.
    ~BlockReader() { release(); }
    BlockReader(const BlockReader&) = delete;
    BlockReader& operator=(const BlockReader&) = delete;

    // False, with nothing left bound, when the driver takes no row arrays or bound columns.
    bool bind()
    {
        // A row costs its status entry, plus a buffer element and an indicator for each column.
        std::size_t rowBytes = sizeof(SQLUSMALLINT);
        m_buffers.resize(m_columns.size());
        for (std::size_t i = 0; i < m_columns.size(); ++i) {
            m_buffers[i].elementBytes = elementBytesOf(m_columns[i]);
            rowBytes += static_cast<std::size_t>(m_buffers[i].elementBytes) + sizeof(SQLLEN);
        }
        // Ten text columns of 512 bytes with 8-byte indicators make 5202 bytes a row, so 2097152
        // bytes allow 403 rows. A single such column would allow 4017 and is held to 1000; a row
        // wider than the budget still gets 1.
        SQLULEN rows = std::clamp<SQLULEN>(kBudgetBytes / rowBytes, 1, kMaxRows);
        const SQLRETURN rc = SQLSetStmtAttr(m_statement, SQL_ATTR_ROW_ARRAY_SIZE,
                                            reinterpret_cast<SQLPOINTER>(rows), SQL_IS_UINTEGER);
        // A driver may take a smaller size than asked for (01S02).
        if (!SQL_SUCCEEDED(rc) ||
            !SQL_SUCCEEDED(
                SQLGetStmtAttr(m_statement, SQL_ATTR_ROW_ARRAY_SIZE, &rows, SQL_IS_UINTEGER, nullptr)) ||
            rows < 1 || rows > kMaxRows)
            return release();
        // Sized by the value read back, not by the one asked for, since the driver writes as many
        // entries as it settled on.
        m_status.resize(rows);
        // From here on release() has to unbind as well, even if only some of the columns get
        // bound.
        m_bound = true;
        // With column-wise binding, row n of a column starts n times elementBytes into its buffer,
        // which is the arithmetic in append().
        if (!SQL_SUCCEEDED(SQLSetStmtAttr(m_statement, SQL_ATTR_ROW_BIND_TYPE,
                                          reinterpret_cast<SQLPOINTER>(SQL_BIND_BY_COLUMN),
                                          SQL_IS_UINTEGER)) ||
            !SQL_SUCCEEDED(SQLSetStmtAttr(m_statement, SQL_ATTR_ROWS_FETCHED_PTR, &m_fetched, 0)) ||
            !SQL_SUCCEEDED(SQLSetStmtAttr(m_statement, SQL_ATTR_ROW_STATUS_PTR, m_status.data(), 0)))
            return release();
        for (std::size_t i = 0; i < m_columns.size(); ++i) {
            Buffer& buffer = m_buffers[i];
            // Left uninitialised: a small result touches only the first rows' pages.
            buffer.data.reset(new char[rows * static_cast<std::size_t>(buffer.elementBytes)]);
            buffer.indicators.reset(new SQLLEN[rows]);
            // The driver keeps these addresses until they are unbound, so the buffers must not be
            // reallocated while blocks are fetched.
            if (!SQL_SUCCEEDED(SQLBindCol(m_statement, m_columns[i].number, cTypeOf(m_columns[i].kind),
                                          buffer.data.get(), buffer.elementBytes, buffer.indicators.get())))
                return release();
        }
        return true;
    }

    // The next block; false at the end of the result. Throws by `fail` when the driver cannot fetch.
    template <typename Fail> bool fetch(Fail&& fail)
    {
        // Cleared first, so that a fetch that fails without writing the count shows no rows of the
        // block before, and fail() is reached.
        m_fetched = 0;
        const SQLRETURN rc = SQLFetch(m_statement);
        if (rc == SQL_NO_DATA)
            return false;
        // Rows the driver could not convert may make the whole fetch an error; they are read again.
        if (!SQL_SUCCEEDED(rc) &&
            std::none_of(m_status.cbegin(), m_status.cbegin() + static_cast<std::ptrdiff_t>(rowsFetched()),
                         [](SQLUSMALLINT status) { return status == SQL_ROW_ERROR; }))
            fail();
        return true;
    }

    // Held to the number of status entries, so a larger count from the driver does not lead past
    // the arrays.
    SQLULEN rowsFetched() const { return std::min<SQLULEN>(m_fetched, m_status.size()); }
    SQLUSMALLINT status(SQLULEN row) const { return m_status[row]; }

    // Whether the bound buffer holds less than the whole value.
    bool truncated(std::size_t column, SQLULEN row) const
    {
        const ValueKind kind = m_columns[column].kind;
        const Buffer& buffer = m_buffers[column];
        const SQLLEN indicator = buffer.indicators[row];
        if (indicator == SQL_NULL_DATA || fixedSizeOf(kind) > 0)
            return false;
        // A negative indicator here is SQL_NO_TOTAL: the length is not known, so the value counts
        // as cut. A text column declared with 10 characters has 22 bytes, 20 of them for
        // characters, so an indicator of 24 is too long.
        return indicator < 0 || indicator > buffer.elementBytes - terminatorOf(kind);
    }

    // Appends the text of a value that the bound buffer holds whole.
    bool append(std::size_t column, SQLULEN row, const RegionalFormats& formats, QString& out) const
    {
        const Buffer& buffer = m_buffers[column];
        const SQLLEN indicator = buffer.indicators[row];
        // A NULL is a success with nothing appended; execute() asks isNull() to tell it from an
        // empty text.
        if (indicator == SQL_NULL_DATA)
            return true;
        const ValueKind kind = m_columns[column].kind;
        const SQLLEN fixed = fixedSizeOf(kind);
        return appendValueText(kind, buffer.data.get() + row * static_cast<SQLULEN>(buffer.elementBytes),
                               fixed > 0 ? fixed : indicator, formats, out);
    }

    bool isNull(std::size_t column, SQLULEN row) const
    {
        return m_buffers[column].indicators[row] == SQL_NULL_DATA;
    }

    // Makes `row` the one that SQLGetData reads.
    bool position(SQLULEN row)
    {
        // Rows of a block count from 1 in ODBC and from 0 here.
        return SQL_SUCCEEDED(SQLSetPos(m_statement, row + 1, SQL_POSITION, SQL_LOCK_NO_CHANGE));
    }

private:
    struct Buffer
    {
        SQLLEN elementBytes = 0;
        std::unique_ptr<char[]> data;
        std::unique_ptr<SQLLEN[]> indicators;
    };

    static SQLLEN elementBytesOf(const ColumnPlan& column)
    {
        const SQLLEN fixed = fixedSizeOf(column.kind);
        if (fixed > 0)
            return fixed;
        const SQLULEN declared = column.declaredSize;
        switch (column.kind) {
        case ValueKind::Text:
            // One unit more for the NUL: a declared 10 gives 22 bytes, while an unknown size or
            // one above 255 gives 512.
            return static_cast<SQLLEN>(((declared > 0 ? std::min(declared, kTextChars) : kTextChars) + 1) *
                                       sizeof(SQLWCHAR));
        case ValueKind::Decimal:
            // Sign, leading zero, point and terminator beside the digits.
            return static_cast<SQLLEN>(std::min<SQLULEN>(declared > 0 ? declared + 4 : kBytes, kBytes));
        default:
            return static_cast<SQLLEN>(declared > 0 ? std::min(declared, kBytes) : kBytes);
        }
    }

    // Puts the statement back to fetching single rows, with no pointers into this object, so that
    // execute() can carry on with SQLFetch and SQLGetData on the same statement. It returns false
    // so that bind() can end with it.
    bool release()
    {
        if (m_bound)
            SQLFreeStmt(m_statement, SQL_UNBIND);
        m_bound = false;
        SQLSetStmtAttr(m_statement, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(1),
                       SQL_IS_UINTEGER);
        SQLSetStmtAttr(m_statement, SQL_ATTR_ROW_STATUS_PTR, nullptr, 0);
        SQLSetStmtAttr(m_statement, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
        return false;
    }

    SQLHSTMT m_statement;
    const std::vector<ColumnPlan>& m_columns;
    std::vector<Buffer> m_buffers;
    std::vector<SQLUSMALLINT> m_status;
    SQLULEN m_fetched = 0;
    bool m_bound = false;
};

} // namespace

OdbcConnection::OdbcConnection(const QString& odbcConnectionString, RegionalFormats formats,
                               QStringList secrets)
    : m_formats(std::move(formats)), m_secrets(std::move(secrets))
{
    // Kept in locals until the connection stands: a constructor that throws gets no destructor
    // call, so release() has to free the handles on the failing paths.
    SQLHENV environment = SQL_NULL_HENV;
    SQLHDBC connection = SQL_NULL_HDBC;
    auto release = [&] {
        // The connection goes before the environment it was allocated from; ODBC refuses the other
        // order.
        if (connection != SQL_NULL_HDBC)
            SQLFreeHandle(SQL_HANDLE_DBC, connection);
        if (environment != SQL_NULL_HENV)
            SQLFreeHandle(SQL_HANDLE_ENV, environment);
    };
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment)))
        throw Error(QStringLiteral("The ODBC driver manager could not be initialised"));
    // The version must be set before a connection can be allocated on the environment.
    SQLSetEnvAttr(environment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, environment, &connection))) {
        const Diagnostics diagnostics = diagnosticsOf(SQL_HANDLE_ENV, environment);
        release();
        throw Error(scrubSecrets(diagnostics.text, m_secrets));
    }
    SQLSMALLINT completedLength = 0;
    // With SQL_DRIVER_NOPROMPT an incomplete connection string gives an error instead of a dialog.
    const SQLRETURN rc =
        SQLDriverConnectW(connection, nullptr, const_cast<SQLWCHAR*>(wide(odbcConnectionString)), SQL_NTS,
                          nullptr, 0, &completedLength, SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(rc)) {
        // Read before release(), as the records vanish with the handle.
        Diagnostics diagnostics = diagnosticsOf(SQL_HANDLE_DBC, connection);
        release();
        if (diagnostics.text.isEmpty())
            diagnostics.text = QStringLiteral("The ODBC connection could not be made");
        throw Error(scrubSecrets(diagnostics.text, m_secrets));
    }
    m_environment = environment;
    m_connection = connection;
    // Long values in a block are read again by SQLGetData on their row, which needs both.
    SQLUINTEGER getData = 0;
    m_getDataInBlocks =
        SQL_SUCCEEDED(SQLGetInfoW(connection, SQL_GETDATA_EXTENSIONS, &getData, sizeof getData, nullptr)) &&
        (getData & (SQL_GD_BLOCK | SQL_GD_BOUND)) == (SQL_GD_BLOCK | SQL_GD_BOUND);
}

OdbcConnection::~OdbcConnection()
{
    SQLDisconnect(m_connection);
    SQLFreeHandle(SQL_HANDLE_DBC, m_connection);
    SQLFreeHandle(SQL_HANDLE_ENV, m_environment);
}

// True after an SQLSTATE of class 08, a connection exception, in the latest execute(), or when the
// driver reports the link dead. If the driver cannot answer, the connection counts as alive.
bool OdbcConnection::isDead()
{
    for (const QString& state : m_lastStates) {
        if (state.startsWith(QLatin1String("08")))
            return true;
    }
    SQLUINTEGER dead = SQL_CD_FALSE;
    const SQLRETURN rc =
        SQLGetConnectAttr(m_connection, SQL_ATTR_CONNECTION_DEAD, &dead, SQL_IS_UINTEGER, nullptr);
    return SQL_SUCCEEDED(rc) && dead == SQL_CD_TRUE;
}

RecordSet OdbcConnection::execute(const QString& statement, std::chrono::seconds timeout,
                                  const FetchPlan& plan)
{
    // The states describe the latest command only; an 08 from an earlier one must not condemn the
    // connection after a success.
    m_lastStates.clear();
    // Stores the states for isDead() and always throws, so the code after a call to it runs only
    // when nothing failed.
    auto fail = [this](SQLSMALLINT handleType, SQLHANDLE handle, const QString& fallback) {
        Diagnostics diagnostics = diagnosticsOf(handleType, handle);
        m_lastStates = diagnostics.states;
        throw Error(scrubSecrets(diagnostics.text.isEmpty() ? fallback : diagnostics.text, m_secrets));
    };

    StatementGuard guard;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, m_connection, &guard.statement))) {
        // Nothing was allocated, so the guard must have nothing to free.
        guard.statement = SQL_NULL_HSTMT;
        fail(SQL_HANDLE_DBC, m_connection, QStringLiteral("The ODBC statement could not be prepared"));
    }
    const SQLHSTMT stmt = guard.statement;
    // A driver that cannot limit the time answers with a warning or an error; the command still runs.
    SQLSetStmtAttr(
        stmt, SQL_ATTR_QUERY_TIMEOUT,
        reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(std::max<long long>(timeout.count(), 0))),
        SQL_IS_UINTEGER);

    SQLRETURN rc = SQLExecDirectW(stmt, const_cast<SQLWCHAR*>(wide(statement)), SQL_NTS);
    // SQL_NO_DATA is no failure: an UPDATE or DELETE that touched no rows answers so, and a later
    // statement of the batch may still give a result.
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA)
        fail(SQL_HANDLE_STMT, stmt, QStringLiteral("The command failed"));

    SQLSMALLINT columnCount = 0;
    // Steps over results without columns, such as the row count of an INSERT ahead of a SELECT, to
    // the first one with columns. Results after that one are not read.
    for (;;) {
        if (!SQL_SUCCEEDED(SQLNumResultCols(stmt, &columnCount)))
            fail(SQL_HANDLE_STMT, stmt, QStringLiteral("The command failed"));
        if (columnCount > 0)
            break;
        rc = SQLMoreResults(stmt);
        if (rc == SQL_NO_DATA)
            throw Error(QStringLiteral("CommandText does not return a result set"));
        if (!SQL_SUCCEEDED(rc))
            fail(SQL_HANDLE_STMT, stmt, QStringLiteral("The command failed"));
    }

    std::vector<ColumnPlan> columns;
    QStringList names;
    std::vector<SQLWCHAR> name(256);
    for (SQLUSMALLINT number = 1; number <= static_cast<SQLUSMALLINT>(columnCount); ++number) {
        SQLSMALLINT nameLength = 0;
        SQLSMALLINT type = 0;
        SQLULEN size = 0;
        SQLSMALLINT digits = 0;
        SQLSMALLINT nullable = 0;
        rc = SQLDescribeColW(stmt, number, name.data(), static_cast<SQLSMALLINT>(name.size()), &nameLength,
                             &type, &size, &digits, &nullable);
        // A name of 256 characters or more does not fit with its NUL and is read again: 300
        // characters take 301 units.
        if (SQL_SUCCEEDED(rc) && nameLength >= static_cast<SQLSMALLINT>(name.size())) {
            name.resize(static_cast<std::size_t>(nameLength) + 1);
            rc = SQLDescribeColW(stmt, number, name.data(), static_cast<SQLSMALLINT>(name.size()),
                                 &nameLength, &type, &size, &digits, &nullable);
        }
        if (!SQL_SUCCEEDED(rc))
            fail(SQL_HANDLE_STMT, stmt, QStringLiteral("The result's columns could not be read"));
        ColumnPlan column;
        column.number = number;
        column.kind = kindOfSqlType(type);
        column.declaredSize = size;
        if (column.kind == ValueKind::Unknown)
            continue; // a type we cannot show is left out of the fields
        SQLWCHAR typeName[128] = {};
        SQLSMALLINT typeNameBytes = 0;
        // This call gives the length in bytes, unlike SQLDescribeColW, hence the halving. Without
        // a name the type's number stands in for it in the message of a failed cell.
        if (SQL_SUCCEEDED(SQLColAttributeW(stmt, number, SQL_DESC_TYPE_NAME, typeName, sizeof typeName,
                                           &typeNameBytes, nullptr)) &&
            typeNameBytes > 0)
            column.typeName =
                fromWide(typeName, std::min<qsizetype>(typeNameBytes / 2, std::size(typeName) - 1));
        else
            column.typeName = QString::number(type);
        // Only 64-bit columns are asked: values of the smaller unsigned types fit a signed 64-bit
        // integer, while one above 9223372036854775807 does not.
        if (column.kind == ValueKind::Integer && type == SQL_BIGINT) {
            SQLLEN isUnsigned = SQL_FALSE;
            if (SQL_SUCCEEDED(
                    SQLColAttributeW(stmt, number, SQL_DESC_UNSIGNED, nullptr, 0, nullptr, &isUnsigned)) &&
                isUnsigned == SQL_TRUE)
                column.kind = ValueKind::Unsigned;
        }
        // psqlODBC describes booleans as characters unless its BoolsAsChar option is off.
        if (column.kind == ValueKind::Text && isBooleanTypeName(column.typeName))
            column.kind = ValueKind::Bit;
        // `columns` and the field names grow together, so one index serves both; unknown columns
        // are in neither.
        columns.push_back(column);
        names.append(
            fromWide(name.data(), std::min<qsizetype>(nameLength, static_cast<qsizetype>(name.size()) - 1)));
    }

    RecordSet result(names, plan);
    result.reserve(64, 0);
    CellReader reader(stmt, m_formats);
    // The readers append to this text and closeCell then ends the cell, so a cell has to be closed
    // before the next one is read.
    QString& out = result.pendingText();
    // A value that cannot be shown fails its cell only.
    auto closeCell = [&](std::size_t i, bool shown, bool null) {
        if (shown && null)
            result.endNullCell();
        else if (shown)
            result.endCell();
        else
            result.appendFailedCell(QStringLiteral("Unsupported field type (%1) in field %2")
                                        .arg(columns[i].typeName, result.fieldName(static_cast<int>(i))));
    };
    auto failFetch = [&] { fail(SQL_HANDLE_STMT, stmt, QStringLiteral("The result could not be fetched")); };

    BlockReader block(stmt, columns);
    // Should bind() fail, it has put the statement back to single rows and the loop at the end
    // takes over. m_getDataInBlocks is needed because cut values are read again by SQLGetData from
    // within a block.
    if (m_getDataInBlocks && block.bind()) {
        while (block.fetch(failFetch)) {
            for (SQLULEN row = 0; row < block.rowsFetched(); ++row) {
                const SQLUSMALLINT status = block.status(row);
                if (status == SQL_ROW_NOROW)
                    continue;
                // The row is positioned at the first cell that needs it, and once is enough for
                // the others. Cells are visited in column order, which SQLGetData may insist on.
                bool positioned = false;
                for (std::size_t i = 0; i < columns.size(); ++i) {
                    // In a row marked with an error the bound buffers cannot be relied on, so its
                    // cells are all read again; in other rows only a cut value is.
                    if (status != SQL_ROW_ERROR && !block.truncated(i, row)) {
                        closeCell(i, block.append(i, row, m_formats, out), block.isNull(i, row));
                        continue;
                    }
                    if (!positioned && !block.position(row))
                        failFetch();
                    positioned = true;
                    const bool shown = reader.read(columns[i], out);
                    closeCell(i, shown, reader.wasNull());
                }
                result.endRecord();
            }
        }
        return result;
    }

    // One row per fetch, its columns read once each in rising order, as drivers without
    // SQL_GD_ANY_ORDER require.
    while ((rc = SQLFetch(stmt)) != SQL_NO_DATA) {
        if (!SQL_SUCCEEDED(rc))
            failFetch();
        for (std::size_t i = 0; i < columns.size(); ++i) {
            const bool shown = reader.read(columns[i], out);
            closeCell(i, shown, reader.wasNull());
        }
        result.endRecord();
    }
    return result;
}

// Lists the drivers known to the driver manager. Failing to get an environment gives an empty
// list, and an error part-way ends the list early; neither throws.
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
        // Without this step the loop would be given the first driver again and again.
        direction = SQL_FETCH_NEXT;
    }
    SQLFreeHandle(SQL_HANDLE_ENV, environment);
    return drivers;
}

} // namespace quelvane
