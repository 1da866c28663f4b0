#include "platform/OdbcEngine.h"

#include "platform/DataLink.h"
#include "platform/Error.h"
#include "platform/TextCodec.h"
#include "platform/ValueText.h"

#include <algorithm>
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
        lines.append(
            QStringLiteral("%1 (SQLSTATE %2)").arg(fromWide(message.data(), shown).trimmed(), sqlState));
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
    Double,
    Decimal,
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
    return {};
}

struct ColumnPlan
{
    SQLUSMALLINT number = 0;
    ValueKind kind = ValueKind::Unknown;
    QString typeName;
};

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

// Reads one result row's cells by SQLGetData, long values in chunks.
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
        SQLLEN indicator = 0;
        SQLRETURN rc;
        switch (column.kind) {
        case ValueKind::Text:
            return readWide(column.number, out);
        case ValueKind::Integer: {
            SQLBIGINT value = 0;
            rc = SQLGetData(m_statement, column.number, SQL_C_SBIGINT, &value, sizeof value, &indicator);
            if (!SQL_SUCCEEDED(rc))
                return false;
            if (indicator != SQL_NULL_DATA)
                valuetext::appendInteger(out, value);
            return true;
        }
        case ValueKind::Unsigned: {
            SQLUBIGINT value = 0;
            rc = SQLGetData(m_statement, column.number, SQL_C_UBIGINT, &value, sizeof value, &indicator);
            if (!SQL_SUCCEEDED(rc))
                return false;
            if (indicator != SQL_NULL_DATA)
                valuetext::appendUnsigned(out, value);
            return true;
        }
        case ValueKind::Bit: {
            unsigned char value = 0;
            rc = SQLGetData(m_statement, column.number, SQL_C_BIT, &value, sizeof value, &indicator);
            if (!SQL_SUCCEEDED(rc))
                return false;
            if (indicator != SQL_NULL_DATA)
                valuetext::appendBool(out, value != 0);
            return true;
        }
        case ValueKind::Double: {
            double value = 0;
            rc = SQLGetData(m_statement, column.number, SQL_C_DOUBLE, &value, sizeof value, &indicator);
            if (!SQL_SUCCEEDED(rc))
                return false;
            if (indicator != SQL_NULL_DATA)
                valuetext::appendDouble(out, value, m_formats);
            return true;
        }
        case ValueKind::Decimal: {
            bool isNull = false;
            if (!readBytes(column.number, SQL_C_CHAR, m_digits, isNull))
                return false;
            if (isNull)
                return true;
            const bool ascii = std::all_of(m_digits.cbegin(), m_digits.cend(),
                                           [](char c) { return static_cast<unsigned char>(c) < 0x80; });
            // Latin-1 trimming differs from QString's only beyond ASCII.
            if (ascii ? valuetext::appendDecimalText(out, QLatin1String(m_digits), m_formats)
                      : valuetext::appendDecimalText(out, QString::fromLatin1(m_digits), m_formats))
                return true;
            const QString special = specialDecimalText(QString::fromLatin1(m_digits));
            out.append(special);
            return !special.isNull();
        }
        case ValueKind::Date: {
            SQL_DATE_STRUCT value{};
            rc = SQLGetData(m_statement, column.number, SQL_C_TYPE_DATE, &value, sizeof value, &indicator);
            if (!SQL_SUCCEEDED(rc))
                return false;
            if (indicator == SQL_NULL_DATA)
                return true;
            const QDate date(value.year, value.month, value.day);
            if (!date.isValid())
                return false;
            out.append(valuetext::fromDate(date, m_formats));
            return true;
        }
        case ValueKind::Time: {
            SQL_TIME_STRUCT value{};
            rc = SQLGetData(m_statement, column.number, SQL_C_TYPE_TIME, &value, sizeof value, &indicator);
            if (!SQL_SUCCEEDED(rc))
                return false;
            if (indicator == SQL_NULL_DATA)
                return true;
            const QTime time(value.hour, value.minute, value.second);
            if (!time.isValid())
                return false;
            out.append(valuetext::fromTime(time, m_formats));
            return true;
        }
        case ValueKind::Timestamp: {
            SQL_TIMESTAMP_STRUCT value{};
            rc = SQLGetData(m_statement, column.number, SQL_C_TYPE_TIMESTAMP, &value, sizeof value,
                            &indicator);
            if (!SQL_SUCCEEDED(rc))
                return false;
            if (indicator == SQL_NULL_DATA)
                return true;
            const QDate date(value.year, value.month, value.day);
            const QTime time(value.hour, value.minute, value.second,
                             static_cast<int>(value.fraction / 1000000));
            if (!date.isValid() || !time.isValid())
                return false;
            out.append(valuetext::fromDateTime(QDateTime(date, time, Qt::UTC), m_formats));
            return true;
        }
        case ValueKind::Binary: {
            QByteArray bytes;
            bool isNull = false;
            if (!readBytes(column.number, SQL_C_BINARY, bytes, isNull))
                return false;
            if (!isNull)
                out.append(decodeAnsiText(bytes));
            return true;
        }
        case ValueKind::Unknown:
            break;
        }
        return false;
    }

private:
    // A chunk was cut short (01004): the driver has more of this value.
    static bool truncated(SQLRETURN rc, SQLLEN indicator, SQLLEN bufferBytes)
    {
        return rc == SQL_SUCCESS_WITH_INFO && (indicator == SQL_NO_TOTAL || indicator >= bufferBytes);
    }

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
    QByteArray m_digits;
};

} // namespace

OdbcConnection::OdbcConnection(const QString& odbcConnectionString, RegionalFormats formats,
                               QStringList secrets)
    : m_formats(std::move(formats)), m_secrets(std::move(secrets))
{
    SQLHENV environment = SQL_NULL_HENV;
    SQLHDBC connection = SQL_NULL_HDBC;
    auto release = [&] {
        if (connection != SQL_NULL_HDBC)
            SQLFreeHandle(SQL_HANDLE_DBC, connection);
        if (environment != SQL_NULL_HENV)
            SQLFreeHandle(SQL_HANDLE_ENV, environment);
    };
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment)))
        throw Error(QStringLiteral("The ODBC driver manager could not be initialised"));
    SQLSetEnvAttr(environment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, environment, &connection))) {
        const Diagnostics diagnostics = diagnosticsOf(SQL_HANDLE_ENV, environment);
        release();
        throw Error(scrubSecrets(diagnostics.text, m_secrets));
    }
    SQLSMALLINT completedLength = 0;
    const SQLRETURN rc =
        SQLDriverConnectW(connection, nullptr, const_cast<SQLWCHAR*>(wide(odbcConnectionString)), SQL_NTS,
                          nullptr, 0, &completedLength, SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(rc)) {
        Diagnostics diagnostics = diagnosticsOf(SQL_HANDLE_DBC, connection);
        release();
        if (diagnostics.text.isEmpty())
            diagnostics.text = QStringLiteral("The ODBC connection could not be made");
        throw Error(scrubSecrets(diagnostics.text, m_secrets));
    }
    m_environment = environment;
    m_connection = connection;
}

OdbcConnection::~OdbcConnection()
{
    SQLDisconnect(m_connection);
    SQLFreeHandle(SQL_HANDLE_DBC, m_connection);
    SQLFreeHandle(SQL_HANDLE_ENV, m_environment);
}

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

RecordSet OdbcConnection::execute(const QString& statement, std::chrono::seconds timeout)
{
    m_lastStates.clear();
    auto fail = [this](SQLSMALLINT handleType, SQLHANDLE handle, const QString& fallback) {
        Diagnostics diagnostics = diagnosticsOf(handleType, handle);
        m_lastStates = diagnostics.states;
        throw Error(scrubSecrets(diagnostics.text.isEmpty() ? fallback : diagnostics.text, m_secrets));
    };

    StatementGuard guard;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, m_connection, &guard.statement))) {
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
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA)
        fail(SQL_HANDLE_STMT, stmt, QStringLiteral("The command failed"));

    SQLSMALLINT columnCount = 0;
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
        if (column.kind == ValueKind::Unknown)
            continue; // a type we cannot show is left out of the fields
        SQLWCHAR typeName[128] = {};
        SQLSMALLINT typeNameBytes = 0;
        if (SQL_SUCCEEDED(SQLColAttributeW(stmt, number, SQL_DESC_TYPE_NAME, typeName, sizeof typeName,
                                           &typeNameBytes, nullptr)) &&
            typeNameBytes > 0)
            column.typeName =
                fromWide(typeName, std::min<qsizetype>(typeNameBytes / 2, std::size(typeName) - 1));
        else
            column.typeName = QString::number(type);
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
        columns.push_back(column);
        names.append(
            fromWide(name.data(), std::min<qsizetype>(nameLength, static_cast<qsizetype>(name.size()) - 1)));
    }

    RecordSet result(names);
    result.reserve(64, 0);
    CellReader reader(stmt, m_formats);
    QString& out = result.pendingText();
    while ((rc = SQLFetch(stmt)) != SQL_NO_DATA) {
        if (!SQL_SUCCEEDED(rc))
            fail(SQL_HANDLE_STMT, stmt, QStringLiteral("The result could not be fetched"));
        for (std::size_t i = 0; i < columns.size(); ++i) {
            if (reader.read(columns[i], out)) {
                result.endCell();
            } else {
                result.appendFailedCell(QStringLiteral("Unsupported field type (%1) in field %2")
                                            .arg(columns[i].typeName, result.fieldName(static_cast<int>(i))));
            }
        }
        result.endRecord();
    }
    return result;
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
