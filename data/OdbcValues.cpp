#include "data/OdbcValues.h"

#include "data/ValueText.h"
#include "platform/TextCodec.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace quelvane::odbc {

namespace {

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

// Longest decimal text whose separator is looked at; longer ones are left as they come.
constexpr std::size_t DecimalChars = 512;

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
    char normalised[DecimalChars];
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

} // namespace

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

bool isDecimalTypeName(const QString& name)
{
    for (const char* word : {"decimal", "numeric", "money", "currency"}) {
        if (name.contains(QLatin1String(word), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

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

SQLLEN fixedSizeOf(ValueKind kind)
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

} // namespace quelvane::odbc
