#include "data/OdbcEngine.h"

#include "data/DataLink.h"
#include "data/DriverThread.h"
#include "data/OdbcDriverLimits.h"
#include "data/ValueText.h"
#include "platform/DriverLocale.h"
#include "platform/Error.h"
#include "platform/TextCodec.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <QByteArray>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>
#include <vector>

namespace quelvane {

namespace {

static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "ODBC wide characters must be UTF-16 code units");

const SQLWCHAR* wide(const QString& text)
{
    return reinterpret_cast<const SQLWCHAR*>(text.utf16());
}

QString fromWide(const SQLWCHAR* text, qsizetype length)
{
    return QString(reinterpret_cast<const QChar*>(text), length);
}

// A name or message the driver manager converted from a driver without wide entry points: it
// reports the narrow text's length in bytes, more than the characters it wrote.
QString fromWideWritten(const SQLWCHAR* text, qsizetype length)
{
    const SQLWCHAR* end = std::find(text, text + std::max<qsizetype>(length, 0), SQLWCHAR(0));
    return fromWide(text, end - text);
}

struct Diagnostics
{
    QStringList states;
    QString text;
};

Diagnostics diagnosticsOf(SQLSMALLINT handleType, SQLHANDLE handle)
{
    Diagnostics result;
    QStringList lines;
    std::vector<SQLWCHAR> message(1024);
    for (SQLSMALLINT record = 1; record < 100; ++record) {
        SQLWCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        SQLRETURN rc = SQLGetDiagRecW(handleType, handle, record, state, &native, message.data(),
                                      static_cast<SQLSMALLINT>(message.size()), &length);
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
        lines.append(QStringLiteral("%1 (SQLSTATE %2)")
                         .arg(fromWideWritten(message.data(), shown).trimmed(), sqlState));
    }
    result.text = lines.join(QLatin1Char('\n'));
    return result;
}

enum class ValueKind
{
    Unknown,
    Text,
    Integer,
    Unsigned,
    Bit,
    Single,
    Double,
    Decimal,
    DecimalText, // a decimal the driver hands as text or floating point, read as its text
    Money,       // a currency amount as the server writes it in its monetary locale
    Date,
    Time,
    Timestamp,
    Binary
};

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
        return ValueKind::Single;
    case SQL_FLOAT: // of double precision in ODBC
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

// Declared as a decimal, whatever SQL type the driver gives it, by the names native SQLite takes.
bool isDecimalTypeName(const QString& name)
{
    for (const char* word : {"decimal", "numeric", "money", "currency"}) {
        if (name.contains(QLatin1String(word), Qt::CaseInsensitive))
            return true;
    }
    return false;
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
    return {};
}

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
    case ValueKind::DecimalText:
    case ValueKind::Money:
        return SQL_C_WCHAR;
    case ValueKind::Integer:
        return SQL_C_SBIGINT;
    case ValueKind::Unsigned:
        return SQL_C_UBIGINT;
    case ValueKind::Bit:
        return SQL_C_BIT;
    case ValueKind::Single:
        return SQL_C_FLOAT;
    case ValueKind::Double:
        return SQL_C_DOUBLE;
    // Dates and times as the server's own text: a driver fills the structs with plausible values
    // for what they cannot hold (psqlODBC makes 31.12.1000 of 10000-01-01, a year end of
    // "infinity"; MariaDB drops a time's sign), and the text shows what the value really is.
    case ValueKind::Decimal:
    case ValueKind::Date:
    case ValueKind::Time:
    case ValueKind::Timestamp:
        return SQL_C_CHAR;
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
    case ValueKind::Single:
        return sizeof(float);
    case ValueKind::Double:
        return sizeof(double);
    case ValueKind::Date:
    case ValueKind::Time:
    case ValueKind::Timestamp:
    case ValueKind::Text:
    case ValueKind::DecimalText:
    case ValueKind::Money:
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
    switch (kind) {
    case ValueKind::Text:
    case ValueKind::DecimalText:
    case ValueKind::Money:
        return sizeof(SQLWCHAR);
    case ValueKind::Decimal:
    case ValueKind::Date:
    case ValueKind::Time:
    case ValueKind::Timestamp:
        return 1;
    default:
        return 0;
    }
}

// Longest decimal text whose separator is looked at; longer ones are left as they come.
constexpr std::size_t kDecimalChars = 512;

template <typename T>
T valueAt(const char* data)
{
    T value;
    std::memcpy(&value, data, sizeof value);
    return value;
}

// A decimal's text as the driver writes it, by the decimal rules or as a special value.
bool appendDecimalValue(const char* data, SQLLEN bytes, const RegionalFormats& formats, QString& out)
{
    // A driver may write the process locale's decimal comma (psqlODBC does): either separator
    // is read as the point, as no decimal text holds a thousands separator.
    char normalised[kDecimalChars];
    if (bytes <= static_cast<SQLLEN>(sizeof normalised)) {
        const char* comma = static_cast<const char*>(std::memchr(data, ',', static_cast<std::size_t>(bytes)));
        if (comma != nullptr && std::memchr(data, '.', static_cast<std::size_t>(bytes)) == nullptr &&
            std::memchr(comma + 1, ',', static_cast<std::size_t>(data + bytes - comma - 1)) == nullptr) {
            std::memcpy(normalised, data, static_cast<std::size_t>(bytes));
            normalised[comma - data] = '.';
            data = normalised;
        }
    }
    const QLatin1String digits(data, bytes);
    // Latin-1 trimming differs from QString's only beyond ASCII.
    if (isAscii(data, bytes) ? valuetext::appendDecimalText(out, digits, formats)
                             : valuetext::appendDecimalText(out, QString(digits), formats))
        return true;
    const QString special = specialDecimalText(QString(digits));
    out.append(special);
    return !special.isNull();
}

// A date, time or timestamp as the server's own ISO text; false for another text.
bool appendTemporalValue(const char* data, SQLLEN bytes, const RegionalFormats& formats, QString& out)
{
    const std::optional<valuetext::IsoTemporal> value =
        valuetext::parseIsoTemporal(data, static_cast<int>(std::min<SQLLEN>(bytes, 64)), true);
    if (!value || bytes > 64)
        return false;
    // A value that its format cannot write is shown empty, not failed.
    valuetext::appendTemporal(out, *value, formats);
    return true;
}

// The text of a value from its C buffer, whichever way it was read: `bytes` bytes of the kind's C
// type, characters without their terminator. False when the value cannot be shown.
bool appendValueText(ValueKind kind, const char* data, SQLLEN bytes, const RegionalFormats& formats,
                     QString& out)
{
    const QStringView wideText(reinterpret_cast<const QChar*>(data),
                               static_cast<qsizetype>(bytes / static_cast<SQLLEN>(sizeof(SQLWCHAR))));
    switch (kind) {
    case ValueKind::Text:
        out.append(wideText);
        return true;
    case ValueKind::DecimalText:
        // A text that is no number is shown as it is, as native SQLite shows it.
        if (!valuetext::appendNumberText(out, wideText, formats))
            out.append(wideText);
        return true;
    case ValueKind::Money:
        return valuetext::appendMoneyText(out, wideText, formats);
    case ValueKind::Integer:
        valuetext::appendInteger(out, valueAt<SQLBIGINT>(data));
        return true;
    case ValueKind::Unsigned:
        valuetext::appendUnsigned(out, valueAt<SQLUBIGINT>(data));
        return true;
    case ValueKind::Bit:
        valuetext::appendBool(out, valueAt<unsigned char>(data) != 0, formats);
        return true;
    case ValueKind::Single:
        valuetext::appendSingle(out, valueAt<float>(data), formats);
        return true;
    case ValueKind::Double:
        valuetext::appendDouble(out, valueAt<double>(data), formats);
        return true;
    case ValueKind::Decimal:
        return appendDecimalValue(data, bytes, formats, out);
    case ValueKind::Date:
    case ValueKind::Time:
    case ValueKind::Timestamp:
        return appendTemporalValue(data, bytes, formats, out);
    // Bytes and bit strings are never read as text: they would show as characters of no meaning.
    case ValueKind::Binary:
    case ValueKind::Unknown:
        break;
    }
    return false;
}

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
        m_null = false;
        switch (column.kind) {
        case ValueKind::Text:
            return readWide(column.number, out);
        case ValueKind::DecimalText:
        case ValueKind::Money:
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
        return rc == SQL_SUCCESS_WITH_INFO && (indicator == SQL_NO_TOTAL || indicator >= bufferBytes);
    }

    // A value that is never shown: only whether it is NULL, which shows empty.
    bool readNullOnly(SQLUSMALLINT column)
    {
        unsigned char first = 0;
        SQLLEN indicator = 0;
        if (!SQL_SUCCEEDED(SQLGetData(m_statement, column, SQL_C_BINARY, &first, sizeof first, &indicator)))
            return false;
        m_null = indicator == SQL_NULL_DATA;
        return m_null;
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
            if (rc == SQL_NO_DATA && !first)
                return true;
            if (!SQL_SUCCEEDED(rc))
                return false;
            if (indicator == SQL_NULL_DATA) {
                out.truncate(start);
                m_null = true;
                return true;
            }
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
    QString m_text;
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
    // "YYYY-MM-DD HH:MM:SS.ffffff+HH:MM" and room for longer texts that then fail.
    static constexpr SQLLEN kTemporalBytes = 48;
    // The buffers of a block stay within this: fewer rows when the columns are wide.
    static constexpr std::size_t kBudgetBytes = 2 << 20;
    static constexpr SQLULEN kMaxRows = 1000;

    BlockReader(SQLHSTMT statement, const std::vector<ColumnPlan>& columns)
        : m_statement(statement), m_columns(columns)
    {
    }
    ~BlockReader() { release(); }
    BlockReader(const BlockReader&) = delete;
    BlockReader& operator=(const BlockReader&) = delete;

    // False, with nothing left bound, when the driver takes no row arrays or bound columns.
    bool bind()
    {
        std::size_t rowBytes = sizeof(SQLUSMALLINT);
        m_buffers.resize(m_columns.size());
        for (std::size_t i = 0; i < m_columns.size(); ++i) {
            m_buffers[i].elementBytes = elementBytesOf(m_columns[i]);
            rowBytes += static_cast<std::size_t>(m_buffers[i].elementBytes) + sizeof(SQLLEN);
        }
        SQLULEN rows = std::clamp<SQLULEN>(kBudgetBytes / rowBytes, 1, kMaxRows);
        const SQLRETURN rc = SQLSetStmtAttr(m_statement, SQL_ATTR_ROW_ARRAY_SIZE,
                                            reinterpret_cast<SQLPOINTER>(rows), SQL_IS_UINTEGER);
        // A driver may take a smaller size than asked for (01S02).
        if (!SQL_SUCCEEDED(rc) ||
            !SQL_SUCCEEDED(
                SQLGetStmtAttr(m_statement, SQL_ATTR_ROW_ARRAY_SIZE, &rows, SQL_IS_UINTEGER, nullptr)) ||
            rows < 1 || rows > kMaxRows)
            return release();
        m_status.resize(rows);
        m_bound = true;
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
            if (!SQL_SUCCEEDED(SQLBindCol(m_statement, m_columns[i].number, cTypeOf(m_columns[i].kind),
                                          buffer.data.get(), buffer.elementBytes, buffer.indicators.get())))
                return release();
        }
        return true;
    }

    // The next block; false at the end of the result. Throws by `fail` when the driver cannot fetch.
    template <typename Fail>
    bool fetch(Fail&& fail)
    {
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

    SQLULEN rowsFetched() const { return std::min<SQLULEN>(m_fetched, m_status.size()); }
    SQLUSMALLINT status(SQLULEN row) const { return m_status[row]; }

    // Whether the bound buffer holds less than the whole value.
    bool truncated(std::size_t column, SQLULEN row) const
    {
        const ValueKind kind = m_columns[column].kind;
        const Buffer& buffer = m_buffers[column];
        const SQLLEN indicator = buffer.indicators[row];
        if (indicator == SQL_NULL_DATA || fixedSizeOf(kind) > 0 || kind == ValueKind::Binary)
            return false;
        return indicator < 0 || indicator > buffer.elementBytes - terminatorOf(kind);
    }

    // Appends the text of a value that the bound buffer holds whole.
    bool append(std::size_t column, SQLULEN row, const RegionalFormats& formats, QString& out) const
    {
        const Buffer& buffer = m_buffers[column];
        const SQLLEN indicator = buffer.indicators[row];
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
        case ValueKind::DecimalText:
        case ValueKind::Money:
            return static_cast<SQLLEN>(((declared > 0 ? std::min(declared, kTextChars) : kTextChars) + 1) *
                                       sizeof(SQLWCHAR));
        case ValueKind::Binary:
            return 1; // only whether the value is NULL is read
        case ValueKind::Date:
        case ValueKind::Time:
        case ValueKind::Timestamp:
            return kTemporalBytes;
        case ValueKind::Decimal:
            // Sign, leading zero, point and terminator beside the digits.
            return static_cast<SQLLEN>(std::min<SQLULEN>(declared > 0 ? declared + 4 : kBytes, kBytes));
        default:
            return static_cast<SQLLEN>(declared > 0 ? std::min(declared, kBytes) : kBytes);
        }
    }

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

// Whether SQLGetData after SQLSetPos(row, SQL_POSITION) reads the row it names. Some drivers claim
// it and read another row (MariaDB's reads the first of the block), which would show one row's
// value in another: tried once on a catalog result of several rows, which needs no SQL.
bool positionedReadsHold(SQLHDBC connection)
{
    StatementGuard guard;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, connection, &guard.statement))) {
        guard.statement = SQL_NULL_HSTMT;
        return false;
    }
    const SQLHSTMT stmt = guard.statement;
    constexpr SQLULEN kRows = 8;
    constexpr SQLLEN kChars = 129;
    SQLWCHAR names[kRows][kChars];
    SQLLEN indicators[kRows] = {};
    SQLUSMALLINT status[kRows] = {};
    SQLULEN fetched = 0;
    SQLULEN rows = 0;
    if (!SQL_SUCCEEDED(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(kRows),
                                      SQL_IS_UINTEGER)) ||
        !SQL_SUCCEEDED(SQLGetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, &rows, SQL_IS_UINTEGER, nullptr)) ||
        rows != kRows || !SQL_SUCCEEDED(SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0)) ||
        !SQL_SUCCEEDED(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_STATUS_PTR, status, 0)) ||
        !SQL_SUCCEEDED(SQLBindCol(stmt, 1, SQL_C_WCHAR, names, sizeof names[0], indicators)) ||
        !SQL_SUCCEEDED(SQLGetTypeInfoW(stmt, SQL_ALL_TYPES)) || !SQL_SUCCEEDED(SQLFetch(stmt)))
        return false;
    auto nameAt = [&](SQLULEN row) {
        const SQLLEN bytes = indicators[row];
        if (bytes < 0 || bytes >= static_cast<SQLLEN>(sizeof names[0]) ||
            (status[row] != SQL_ROW_SUCCESS && status[row] != SQL_ROW_SUCCESS_WITH_INFO))
            return QString();
        return fromWide(names[row], bytes / static_cast<SQLLEN>(sizeof(SQLWCHAR)));
    };
    // The last row of the block whose name differs from the first row's.
    const QString first = nameAt(0);
    SQLULEN probe = std::min(fetched, kRows);
    QString expected;
    while (probe-- > 1) {
        expected = nameAt(probe);
        if (!expected.isNull() && expected != first)
            break;
    }
    if (first.isNull() || probe == 0 || expected.isNull() || expected == first)
        return false;
    SQLWCHAR read[kChars] = {};
    SQLLEN readBytes = 0;
    if (!SQL_SUCCEEDED(
            SQLSetPos(stmt, static_cast<SQLSETPOSIROW>(probe + 1), SQL_POSITION, SQL_LOCK_NO_CHANGE)) ||
        !SQL_SUCCEEDED(SQLGetData(stmt, 1, SQL_C_WCHAR, read, sizeof read, &readBytes)) || readBytes < 0 ||
        readBytes >= static_cast<SQLLEN>(sizeof read))
        return false;
    return fromWide(read, readBytes / static_cast<SQLLEN>(sizeof(SQLWCHAR))) == expected;
}

} // namespace

// What a connection's handles and settings are, shared with the thread that runs a statement: a
// statement abandoned at its deadline keeps them until the driver lets it go.
struct OdbcSession
{
    SQLHENV environment = SQL_NULL_HENV;
    SQLHDBC connection = SQL_NULL_HDBC;
    bool connected = false;
    bool getDataInBlocks = false;
    RegionalFormats formats;
    QStringList secrets;

    ~OdbcSession()
    {
        if (connection != SQL_NULL_HDBC) {
            if (connected)
                SQLDisconnect(connection);
            SQLFreeHandle(SQL_HANDLE_DBC, connection);
        }
        if (environment != SQL_NULL_HENV)
            SQLFreeHandle(SQL_HANDLE_ENV, environment);
    }
};

namespace {

// One statement's run on its thread, as the waiting caller and the canceller see it.
struct DriverCall
{
    // Written by the statement's thread, read by the caller once that thread has finished.
    std::optional<RecordSet> result;
    QString error;
    bool outOfMemory = false;
    QStringList states;
    std::atomic<bool> driverTimesOut{false};

    // The statement while it may be cancelled.
    const std::shared_ptr<CancelPoint> cancel = std::make_shared<CancelPoint>();
};

// The statement handle, published for a cancel and withdrawn before it is freed.
class PublishedStatement
{
public:
    explicit PublishedStatement(DriverCall& call) : m_call(call) {}
    ~PublishedStatement()
    {
        m_call.cancel->withdraw();
        if (m_statement != SQL_NULL_HSTMT) {
            SQLFreeStmt(m_statement, SQL_CLOSE);
            SQLFreeHandle(SQL_HANDLE_STMT, m_statement);
        }
    }
    PublishedStatement(const PublishedStatement&) = delete;
    PublishedStatement& operator=(const PublishedStatement&) = delete;

    void publish(SQLHSTMT statement)
    {
        m_statement = statement;
        m_call.cancel->publish([statement] { SQLCancel(statement); });
    }

private:
    DriverCall& m_call;
    SQLHSTMT m_statement = SQL_NULL_HSTMT;
};

// Asks the driver to end the command at the timeout; true when it takes the time as given. A
// driver that cannot limit the time answers with a warning (01S02, another value) or an error; the
// command still runs, and the caller's deadline then holds alone.
bool setQueryTimeout(SQLHSTMT stmt, std::chrono::seconds timeout)
{
    const SQLULEN seconds = static_cast<SQLULEN>(std::max<long long>(timeout.count(), 0));
    SQLULEN taken = 0;
    const SQLRETURN set =
        SQLSetStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(seconds), SQL_IS_UINTEGER);
    return set == SQL_SUCCESS && seconds > 0 &&
           SQL_SUCCEEDED(SQLGetStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT, &taken, SQL_IS_UINTEGER, nullptr)) &&
           taken == seconds;
}

// The driver's name of a column's type; the SQL type's number where it gives none.
QString typeNameOf(SQLHSTMT stmt, SQLUSMALLINT number, SQLSMALLINT type)
{
    SQLWCHAR typeName[128] = {};
    SQLSMALLINT typeNameBytes = 0;
    if (SQL_SUCCEEDED(SQLColAttributeW(stmt, number, SQL_DESC_TYPE_NAME, typeName, sizeof typeName,
                                       &typeNameBytes, nullptr)) &&
        typeNameBytes > 0)
        return fromWideWritten(typeName, std::min<qsizetype>(typeNameBytes / 2, std::size(typeName) - 1));
    return QString::number(type);
}

// The column's kind as its sign and type name make it: an unsigned BIGINT, a boolean.
ValueKind refinedKind(SQLHSTMT stmt, const ColumnPlan& column, SQLSMALLINT type)
{
    if (column.kind == ValueKind::Integer && type == SQL_BIGINT) {
        SQLLEN isUnsigned = SQL_FALSE;
        if (SQL_SUCCEEDED(
                SQLColAttributeW(stmt, column.number, SQL_DESC_UNSIGNED, nullptr, 0, nullptr, &isUnsigned)) &&
            isUnsigned == SQL_TRUE)
            return ValueKind::Unsigned;
    }
    // psqlODBC describes booleans as characters unless its BoolsAsChar option is off.
    if (column.kind == ValueKind::Text && isBooleanTypeName(column.typeName))
        return ValueKind::Bit;
    // psqlODBC describes money as floating point, which loses its cents; the server's own text
    // holds them all.
    if ((column.kind == ValueKind::Double || column.kind == ValueKind::Single) &&
        column.typeName.compare(QLatin1String("money"), Qt::CaseInsensitive) == 0)
        return ValueKind::Money;
    // The SQLite3 ODBC driver describes DECIMAL(p,s) as text and NUMERIC as floating point.
    if ((column.kind == ValueKind::Text || column.kind == ValueKind::Double ||
         column.kind == ValueKind::Single) &&
        isDecimalTypeName(column.typeName))
        return ValueKind::DecimalText;
    return column.kind;
}

CellKind cellKindOf(ValueKind kind)
{
    switch (kind) {
    case ValueKind::Integer:
    case ValueKind::Unsigned:
    case ValueKind::Single:
    case ValueKind::Double:
    case ValueKind::Decimal:
    case ValueKind::DecimalText:
    case ValueKind::Money:
        return CellKind::Number;
    case ValueKind::Bit:
        return CellKind::Boolean;
    default:
        return CellKind::Text;
    }
}

// Ends a cell: a value that cannot be shown fails its cell only.
void closeCell(RecordSet& result, const ColumnPlan& column, std::size_t field, bool shown, bool null)
{
    if (shown && null)
        result.endNullCell();
    else if (shown)
        result.endCell(cellKindOf(column.kind));
    else
        result.appendFailedCell(QStringLiteral("Unsupported field type (%1) in field %2")
                                    .arg(column.typeName, result.fieldName(static_cast<int>(field))));
}

struct DescribedColumn
{
    ColumnPlan plan;
    SQLSMALLINT sqlType = 0;
    QString name;
};

// The steps of one statement's run on its thread; a failure throws Error, its states in the call.
class StatementSteps
{
public:
    StatementSteps(const OdbcSession& session, DriverCall& call) : m_session(session), m_call(call) {}

    [[noreturn]] void fail(SQLSMALLINT handleType, SQLHANDLE handle, const QString& fallback) const
    {
        Diagnostics diagnostics = diagnosticsOf(handleType, handle);
        m_call.states = diagnostics.states;
        throw Error(
            scrubSecrets(diagnostics.text.isEmpty() ? fallback : diagnostics.text, m_session.secrets));
    }

    // The statement handle, published for a cancel.
    SQLHSTMT allocate(PublishedStatement& published)
    {
        SQLHSTMT allocated = SQL_NULL_HSTMT;
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, m_session.connection, &allocated)))
            fail(SQL_HANDLE_DBC, m_session.connection,
                 QStringLiteral("The ODBC statement could not be prepared"));
        published.publish(allocated);
        m_statement = allocated;
        return allocated;
    }

    void execDirect(const QString& statement) const
    {
        const bool ascii =
            std::all_of(statement.cbegin(), statement.cend(), [](QChar c) { return c.unicode() < 0x80; });
        if (!ascii && !DriverLocaleScope::threadIsUtf8())
            throw Error(QStringLiteral(
                "The statement holds characters beyond ASCII, and no UTF-8 locale (C.UTF-8) is installed "
                "to hand them to every ODBC driver unchanged"));
        const SQLRETURN rc = SQLExecDirectW(m_statement, const_cast<SQLWCHAR*>(wide(statement)), SQL_NTS);
        if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA)
            failStatement(QStringLiteral("The command failed"));
    }

    // Moves past the results without columns (an update's row count, for one) to the first result
    // set; its number of columns.
    SQLSMALLINT firstResultSet() const
    {
        SQLSMALLINT columnCount = 0;
        for (;;) {
            if (!SQL_SUCCEEDED(SQLNumResultCols(m_statement, &columnCount)))
                failStatement(QStringLiteral("The command failed"));
            if (columnCount > 0)
                return columnCount;
            const SQLRETURN rc = SQLMoreResults(m_statement);
            if (rc == SQL_NO_DATA)
                throw Error(QStringLiteral("CommandText does not return a result set"));
            if (!SQL_SUCCEEDED(rc))
                failStatement(QStringLiteral("The command failed"));
        }
    }

    // The columns whose values can be shown, their names appended to `names`.
    std::vector<ColumnPlan> describeColumns(SQLSMALLINT columnCount, QStringList& names) const
    {
        std::vector<ColumnPlan> columns;
        std::vector<SQLWCHAR> nameBuffer(256);
        for (SQLUSMALLINT number = 1; number <= static_cast<SQLUSMALLINT>(columnCount); ++number) {
            DescribedColumn described = describeColumn(number, nameBuffer);
            ColumnPlan& column = described.plan;
            if (column.kind == ValueKind::Unknown)
                continue; // a type we cannot show is left out of the fields
            column.typeName = typeNameOf(m_statement, number, described.sqlType);
            column.kind = refinedKind(m_statement, column, described.sqlType);
            columns.push_back(column);
            names.append(described.name);
        }
        return columns;
    }

    void fetchInBlocks(BlockReader& block, CellReader& reader, const std::vector<ColumnPlan>& columns,
                       RecordSet& result) const
    {
        while (block.fetch([this] { failFetch(); })) {
            for (SQLULEN row = 0; row < block.rowsFetched(); ++row) {
                if (block.status(row) != SQL_ROW_NOROW)
                    appendBlockRow(block, row, reader, columns, result);
            }
        }
    }

    void fetchByRows(CellReader& reader, const std::vector<ColumnPlan>& columns, RecordSet& result) const
    {
        SQLRETURN rc;
        while ((rc = SQLFetch(m_statement)) != SQL_NO_DATA) {
            if (!SQL_SUCCEEDED(rc))
                failFetch();
            QString& out = result.pendingText();
            for (std::size_t i = 0; i < columns.size(); ++i) {
                const bool shown = reader.read(columns[i], out);
                closeCell(result, columns[i], i, shown, reader.wasNull());
            }
            result.endRecord();
        }
    }

private:
    [[noreturn]] void failStatement(const QString& fallback) const
    {
        fail(SQL_HANDLE_STMT, m_statement, fallback);
    }
    [[noreturn]] void failFetch() const { failStatement(QStringLiteral("The result could not be fetched")); }

    // A column's description, its name read whole into `nameBuffer`, which grows as it must.
    DescribedColumn describeColumn(SQLUSMALLINT number, std::vector<SQLWCHAR>& nameBuffer) const
    {
        SQLSMALLINT nameLength = 0;
        SQLSMALLINT type = 0;
        SQLULEN size = 0;
        SQLSMALLINT digits = 0;
        SQLSMALLINT nullable = 0;
        auto describe = [&] {
            return SQLDescribeColW(m_statement, number, nameBuffer.data(),
                                   static_cast<SQLSMALLINT>(nameBuffer.size()), &nameLength, &type, &size,
                                   &digits, &nullable);
        };
        SQLRETURN rc = describe();
        if (SQL_SUCCEEDED(rc) && nameLength >= static_cast<SQLSMALLINT>(nameBuffer.size())) {
            nameBuffer.resize(static_cast<std::size_t>(nameLength) + 1);
            rc = describe();
        }
        if (!SQL_SUCCEEDED(rc))
            failStatement(QStringLiteral("The result's columns could not be read"));
        DescribedColumn column;
        column.plan.number = number;
        column.plan.kind = kindOfSqlType(type);
        column.plan.declaredSize = size;
        column.sqlType = type;
        column.name =
            fromWideWritten(nameBuffer.data(),
                            std::min<qsizetype>(nameLength, static_cast<qsizetype>(nameBuffer.size()) - 1));
        return column;
    }

    // A row of the block. A value its buffer holds only in part, and every value of a row the
    // driver could not convert, is read by SQLGetData on the row.
    void appendBlockRow(BlockReader& block, SQLULEN row, CellReader& reader,
                        const std::vector<ColumnPlan>& columns, RecordSet& result) const
    {
        const SQLUSMALLINT status = block.status(row);
        QString& out = result.pendingText();
        bool positioned = false;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            if (status != SQL_ROW_ERROR && !block.truncated(i, row)) {
                closeCell(result, columns[i], i, block.append(i, row, m_session.formats, out),
                          block.isNull(i, row));
                continue;
            }
            if (!positioned && !block.position(row))
                failFetch();
            positioned = true;
            const bool shown = reader.read(columns[i], out);
            closeCell(result, columns[i], i, shown, reader.wasNull());
        }
        result.endRecord();
    }

    const OdbcSession& m_session;
    DriverCall& m_call;
    SQLHSTMT m_statement = SQL_NULL_HSTMT;
};

// Runs the statement on the session and fetches its result; throws Error, its states in `call`.
RecordSet runStatement(const OdbcSession& session, DriverCall& call, const QString& statement,
                       std::chrono::seconds timeout, const FetchPlan& plan)
{
    PublishedStatement guard(call);
    StatementSteps steps(session, call);
    const SQLHSTMT stmt = steps.allocate(guard);
    call.driverTimesOut = setQueryTimeout(stmt, timeout);
    steps.execDirect(statement);
    QStringList names;
    const std::vector<ColumnPlan> columns = steps.describeColumns(steps.firstResultSet(), names);

    RecordSet result(names, plan);
    result.reserve(64, 0);
    CellReader reader(stmt, session.formats);
    BlockReader block(stmt, columns);
    if (session.getDataInBlocks && block.bind())
        steps.fetchInBlocks(block, reader, columns, result);
    else
        steps.fetchByRows(reader, columns, result);
    return result;
}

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
    check.deadline = DriverClock::now() + kCancelGrace;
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
